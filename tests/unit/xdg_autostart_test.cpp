// The user's XDG autostart entry: where it goes, what it runs, and that it
// comes and goes whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "xdg_autostart.h"

namespace selvaro {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so comparing it with an entry fails rather
// than throws.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(XdgAutostart, FileFollowsTheBaseDirectoryRules) {
    struct Case {
        const char* config_home;
        const char* home;
        const char* expected;
    };
    // An unset, empty or relative config home counts as not given, and the path falls back to
    // .config under the home directory.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/autostart/kr.norvale.quorvin.desktop"},
        {nullptr, "/home/u", "/home/u/.config/autostart/kr.norvale.quorvin.desktop"},
        {"", "/home/u", "/home/u/.config/autostart/kr.norvale.quorvin.desktop"},
        {"relative/cfg", "/home/u", "/home/u/.config/autostart/kr.norvale.quorvin.desktop"},
    };
    for (const auto& c : cases) {
        const auto file = xdg_autostart_file(c.config_home, c.home);
        ASSERT_TRUE(file) << file.error().message;
        EXPECT_EQ(file->string(), c.expected);
    }
    // With no usable config home an absolute home is required; a missing or relative one gives an
    // error, not a path relative to the working directory.
    EXPECT_FALSE(xdg_autostart_file(nullptr, nullptr));
    EXPECT_FALSE(xdg_autostart_file("", "relative"));
}

TEST(XdgAutostart, EntryRunsTheProgramHiddenWithItsPathQuoted) {
    const auto plain = xdg_autostart_entry("/usr/bin/ai-selvaro");
    ASSERT_TRUE(plain);
    // The newlines on both sides make the match cover the whole line. TryExec, checked next, takes
    // the bare path without quotes.
    EXPECT_NE(plain->find("\nExec=\"/usr/bin/ai-selvaro\" --hidden\n"), std::string::npos) << *plain;
    EXPECT_NE(plain->find("\nTryExec=/usr/bin/ai-selvaro\n"), std::string::npos);
    EXPECT_TRUE(plain->starts_with("[Desktop Entry]\nType=Application\n"));

    // Characters a desktop, a shell or a field code would read otherwise stay part of the path.
    const auto odd = xdg_autostart_entry("/opt/my apps/100%/$HOME/`x`/a\"b\\c/ai-selvaro");
    ASSERT_TRUE(odd);
    // Two layers of escaping add up: quoting puts a backslash before $, `, " and \, then the
    // entry's string rules double every backslash. In the file $ therefore becomes \\$ and a
    // single backslash becomes four, while % is doubled to keep it from starting a field code.
    EXPECT_NE(odd->find("\nExec=\"/opt/my apps/100%%/\\\\$HOME/\\\\`x\\\\`/a\\\\\"b\\\\\\\\c/ai-selvaro\" --hidden\n"),
              std::string::npos)
        << *odd;

    // A line break would end the Exec line early, so such a path is refused.
    EXPECT_FALSE(xdg_autostart_entry("/opt/line\nbreak/ai-selvaro"));
}

TEST(XdgAutostart, OnWritesTheEntryAndOffRemovesIt) {
    const fs::path dir = fs::temp_directory_path() / ("selvaro-autostart-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, which would upset the count
    // of files below.
    fs::remove_all(dir);
    const fs::path file = dir / "autostart" / "kr.norvale.quorvin.desktop";

    ASSERT_TRUE(write_xdg_autostart(file, true, "/usr/bin/ai-selvaro"));
    EXPECT_EQ(read(file), *xdg_autostart_entry("/usr/bin/ai-selvaro"));
    ASSERT_TRUE(write_xdg_autostart(file, true, "/opt/ai-selvaro"));  // replaced, not appended
    EXPECT_EQ(read(file), *xdg_autostart_entry("/opt/ai-selvaro"));
    // The entry is the one file in the folder, so no temporary file stays behind after replacing
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(write_xdg_autostart(file, false, "/opt/ai-selvaro"));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(write_xdg_autostart(file, false, "/opt/ai-selvaro")) << "off when already off";

    // A configuration directory that cannot be made is reported, not ignored.
    std::ofstream(dir / "blocker") << "a file where a directory should be";
    // A regular file in the middle of the path stops the directory from being made whatever rights
    // the test runs with, even as root.
    EXPECT_FALSE(write_xdg_autostart(dir / "blocker" / "autostart" / "x.desktop", true, "/usr/bin/ai-selvaro"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace selvaro
