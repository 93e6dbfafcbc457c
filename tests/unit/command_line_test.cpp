// The options the program answers itself, and what it leaves alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace selvaro {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<std::string> arguments) { return parse_command_line(arguments); }

TEST(CommandLine, ActionsAndFlags) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        bool hidden;
        bool autostart;
    };
    const Case cases[] = {
        {{}, Action::Run, false, false},
        {{"--hidden"}, Action::Run, true, false},
        // Unknown arguments are left for the copy that runs: a first copy ignores them.
        {{"--unknown", "법령", "two|parts", "-h"}, Action::Run, false, false},
        {{"--version"}, Action::PrintVersion, false, false},
        {{"--help"}, Action::PrintHelp, false, false},
        {{"--hidden", "--help", "--version"}, Action::PrintHelp, false, false},
        {{"--autostart", "on", "--version"}, Action::PrintVersion, false, false},
        {{"--autostart", "on"}, Action::SetAutostart, false, true},
        {{"--autostart=off"}, Action::SetAutostart, false, false},
        {{"--autostart", "off", "--autostart", "on"}, Action::SetAutostart, false, true},
        {{"--quit"}, Action::Quit, false, false},
        {{"--quit", "--help"}, Action::PrintHelp, false, false},
        // The running copy's own actions are left for it: a first copy starts as usual, then does them.
        {{"--show"}, Action::Run, false, false},
        {{"--quick"}, Action::Run, false, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.arguments);
        const std::string where = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.action, c.action) << where;
        EXPECT_EQ(parsed.hidden, c.hidden) << where;
        EXPECT_EQ(parsed.autostart, c.autostart) << where;
    }
}

TEST(CommandLine, AutostartWithoutOnOrOffIsAUsageErrorThatHelpStillOverrides) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--autostart"}, {"--autostart", "yes"}, {"--autostart="},
          {"--autostart", "maybe", "--autostart", "on"}}) {
        const auto parsed = parse(arguments);
        EXPECT_EQ(parsed.action, Action::UsageError) << ::testing::PrintToString(arguments);
        EXPECT_NE(parsed.error.find("\"on\" or \"off\""), std::string::npos) << parsed.error;
    }
    EXPECT_NE(parse({"--autostart", "yes"}).error.find("not \"yes\""), std::string::npos);
    EXPECT_EQ(parse({"--autostart", "yes", "--help"}).action, Action::PrintHelp);
}

// Anything beside --quit would go to the running copy with it and change what
// it makes of the request, so it is refused; a wrong --autostart is reported first.
TEST(CommandLine, QuitStandsAlone) {
    for (const auto& arguments :
         {std::vector<std::string>{"--quit", "--hidden"}, {"--show", "--quit"}, {"--quit", "--quit"},
          {"--quit", "unknown"}}) {
        const auto parsed = parse(arguments);
        EXPECT_EQ(parsed.action, Action::UsageError) << ::testing::PrintToString(arguments);
        EXPECT_EQ(parsed.error, "--quit takes no other arguments");
    }
    EXPECT_NE(parse({"--quit", "--autostart", "yes"}).error.find("\"on\" or \"off\""), std::string::npos);
}

TEST(CommandLine, VersionAndHelpTexts) {
    EXPECT_EQ(version_text(), "AI Selvaro 0.1.3\n");
    const std::string help = help_text();
    for (const char* option : {"--hidden", "--show", "--quick", "--quit", "--autostart on|off", "--version", "--help"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_NE(help.find("at most 10 s"), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
}

// The table is the one list: each of its options is taken by the parser, and
// --help lists them in its order.
TEST(CommandLine, EveryOptionOfTheTableIsTakenAndListedInOrder) {
    const auto nothing = parse({"--unknown"});
    const std::string help = help_text();
    std::size_t listed_at = 0;
    for (const auto& spec : Options) {
        std::vector<std::string> arguments{std::string(spec.name)};
        if (!spec.value.empty()) arguments.emplace_back("on");
        const auto parsed = parse(arguments);
        EXPECT_TRUE(parsed.action != nothing.action || parsed.hidden != nothing.hidden ||
                    parsed.request != nothing.request)
            << spec.name << " is not taken";
        const auto line = help.find("\n  " + std::string(spec.name), listed_at);
        EXPECT_NE(line, std::string::npos) << spec.name << " is not listed, or out of order";
        listed_at = line == std::string::npos ? listed_at : line + 1;
    }
    EXPECT_EQ(parse({"--show"}).request, CommandLineAction::ShowMainWindow);
    EXPECT_EQ(parse({"--quick"}).request, CommandLineAction::OpenQuickWindow);
    EXPECT_EQ(parse({"--quick", "--hidden"}).request, CommandLineAction::None) << "a request stands alone";
}

TEST(CommandLine, OnlyTheOptionsThatEndTheProcessAreAnswered) {
    EXPECT_FALSE(answer_command_line(parse({"--hidden", "--unknown"})).answered);
    const auto error = answer_command_line(parse({"--autostart", "sometimes"}));
    EXPECT_TRUE(error.answered);
    EXPECT_EQ(error.exit_status, UsageExitStatus);
}

}  // namespace
}  // namespace selvaro
