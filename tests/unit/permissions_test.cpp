/*
 * Pins down which shell commands a page may call, depending on its window, its web view and its
 * origin. The compiled table is first checked as data: its catalogues define the permissions, and
 * `allowed` lists the grants for each command. Then check_page_command is run over that table; it
 * returns the grants that match a call, or an error with the refusal's text. Grant kinds absent
 * from the compiled table are tried on a small one built inside a test, and the helpers for names,
 * globs and addresses come last. Counts and lists are compared exactly, so a change to the
 * declared permissions has to be followed here.
 */
#include "selvaro/permissions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ranges>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/page_permissions.h"

namespace selvaro::shell {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Has to return the reference itself and not a copy, because one test below compares its address
// with the pointer in the application context.
const PagePermissionTable& table() {
    return config::page_permission_table();
}

// Whether a page is local is settled by the function that makes the origin, not read from the
// address: further down a local origin with an https address does not match a remote grant.
const PageOrigin kLocal = PageOrigin::local("http://selvaro.localhost/index.html");
const PageOrigin kRemote = PageOrigin::remote("https://ai.selvaro.kr/");

std::vector<std::string> names_of(std::span<const std::string_view> views) {
    return {views.begin(), views.end()};
}

// Puts the window patterns of all grants into one list, in grant order. A grant without windows
// adds nothing and would go unnoticed here.
std::vector<std::string> grant_windows(const std::vector<CommandGrant>& grants) {
    std::vector<std::string> windows;
    for (const CommandGrant& grant : grants)
        for (std::string_view window : grant.windows) windows.emplace_back(window);
    return windows;
}

// The command is repeated in the refusal exactly as it was sent, without quoting or shortening.
std::string refusal_for(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

// ---- the compiled table --------------------------------------------------------------

TEST(PagePermissionTable, HoldsTheThirteenCataloguesAndTheirPermissions) {
    std::vector<std::string> identifiers;
    std::size_t permissions = 0;
    for (const PermissionCatalogue& catalogue : table().catalogues) {
        identifiers.emplace_back(catalogue.identifier);
        permissions += catalogue.permissions.size();
        EXPECT_EQ(catalogue.default_set.identifier, "default");
        EXPECT_EQ(catalogue.default_set.description, "");
        // Compares by identifier only. A new permission therefore has to be put in its sorted
        // place and not at the end.
        EXPECT_TRUE(std::ranges::is_sorted(catalogue.permissions, {}, &Permission::identifier))
            << catalogue.identifier;
    }
    EXPECT_THAT(identifiers, ElementsAre("core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                         "core:resources", "core:tray", "core:webview", "core:window",
                                         "global-shortcut", "notification", "opener"));
    // The sum over all catalogues, so adding or removing a single permission anywhere changes it.
    EXPECT_EQ(permissions, 375u);
}

// The command `set_app_theme` has two permissions, `allow-set-app-theme` and `deny-set-app-theme`,
// with hyphens for the underscores. Each fills only its own list of commands and leaves the other
// empty.
TEST(PagePermissionTable, CommandPermissionsFollowTheNamingRule) {
    const PermissionCatalogue* app = find_catalogue(table(), "core:app");
    ASSERT_NE(app, nullptr);
    const auto find = [&](std::string_view id) {
        return std::ranges::find(app->permissions, id, &Permission::identifier);
    };
    const auto allow = find("allow-set-app-theme");
    // The search gives the end iterator when nothing matches, so this must stop the test before
    // `allow` is dereferenced.
    ASSERT_NE(allow, app->permissions.end());
    EXPECT_THAT(names_of(allow->allow_commands), ElementsAre("set_app_theme"));
    EXPECT_TRUE(allow->deny_commands.empty());
    const auto deny = find("deny-set-app-theme");
    ASSERT_NE(deny, app->permissions.end());
    EXPECT_THAT(names_of(deny->deny_commands), ElementsAre("set_app_theme"));
    EXPECT_TRUE(deny->allow_commands.empty());

    // `core` defines no permission itself; its default set only gathers the default sets of the
    // other core catalogues.
    EXPECT_TRUE(find_catalogue(table(), "core")->permissions.empty());
    // 78 commands with one allowing and one denying permission each, 156 in all.
    EXPECT_EQ(find_catalogue(table(), "core:window")->permissions.size(), 2u * 78u);
    EXPECT_EQ(find_catalogue(table(), "no-such-component"), nullptr);
}

// Unlike the permissions, the default sets are not sorted: `allow-version` stands before
// `allow-name`. The entries of `core` name the catalogue they come from, the others are names
// within their own catalogue.
TEST(PagePermissionTable, DefaultSetsKeepTheirStoredOrder) {
    const auto default_set = [](std::string_view id) {
        return names_of(find_catalogue(table(), id)->default_set.permissions);
    };
    EXPECT_THAT(default_set("core"),
                ElementsAre("core:path:default", "core:event:default", "core:window:default",
                            "core:webview:default", "core:app:default", "core:image:default",
                            "core:resources:default", "core:menu:default", "core:tray:default"));
    EXPECT_THAT(default_set("core:app"),
                ElementsAre("allow-version", "allow-name", "allow-vemra-version", "allow-identifier",
                            "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                            "allow-supports-multiple-windows"));
    EXPECT_THAT(default_set("core:event"),
                ElementsAre("allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"));
    EXPECT_THAT(default_set("opener"),
                ElementsAre("allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"));
    // An empty default set: including it grants none of the shortcut commands.
    EXPECT_TRUE(default_set("global-shortcut").empty());
}

// Of the 110 allowed commands 92 are granted to both windows, which leaves 18 for main alone. Any
// other combination, such as quick alone, fails the test.
TEST(PagePermissionTable, AllowedCommandsGrantMainThenQuickOrMainOnly) {
    EXPECT_EQ(table().allowed.size(), 110u);
    EXPECT_TRUE(table().denied.empty());
    EXPECT_TRUE(table().command_scopes.empty());
    EXPECT_TRUE(std::ranges::is_sorted(table().allowed, {}, &CommandGrants::name));

    std::set<std::string> main_only;
    std::size_t main_then_quick = 0;
    for (const CommandGrants& entry : table().allowed) {
        SCOPED_TRACE(std::string(entry.name));
        std::vector<std::string> windows;
        // Two windows appear as two grants with one window each, not as one grant with two. Their
        // order is part of the check, so quick before main would not be accepted either.
        for (const CommandGrant& grant : entry.grants) {
            EXPECT_EQ(grant.context.kind, ExecutionContext::Kind::Local);
            EXPECT_TRUE(grant.webviews.empty());
            EXPECT_FALSE(grant.scope.has_value());
            // Guards the index on the next line and rules out a grant without any window.
            ASSERT_EQ(grant.windows.size(), 1u);
            windows.emplace_back(grant.windows[0]);
        }
        if (windows == std::vector<std::string>{"main", "quick"}) {
            ++main_then_quick;
        } else {
            EXPECT_THAT(windows, ElementsAre("main"));
            main_only.emplace(entry.name);
        }
    }
    EXPECT_EQ(main_then_quick, 92u);

    // The opener's commands are written out, while those of the notification component are taken
    // from its catalogue. A command added to that catalogue is then expected to be allowed for
    // main as well.
    std::set<std::string> expected_main_only = {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir"};
    for (std::string_view command : find_catalogue(table(), "notification")->permissions |
                                        std::views::filter([](const Permission& p) {
                                            // Drops the denying permissions, whose list of allowed
                                            // commands is empty, so that taking element 0 in the
                                            // next stage is valid.
                                            return !p.allow_commands.empty();
                                        }) | std::views::transform([](const Permission& p) {
                                            return p.allow_commands[0];
                                        }))
        expected_main_only.insert("plugin:notification|" + std::string(command));
    EXPECT_EQ(main_only, expected_main_only);
}

TEST(PagePermissionTable, OpenerHasTheOnlyGlobalScope) {
    ASSERT_EQ(table().global_scopes.size(), 1u);
    // Looked up by the component's name as it stands in a command, so `opener` and not a
    // permission identifier.
    const Scope scope = global_scope(table(), "opener");
    std::vector<std::string> urls;
    for (const ScopeValue& value : scope.allow) {
        ASSERT_EQ(value.fields.size(), 1u);
        urls.emplace_back(value.field("url").value_or("<none>"));
    }
    EXPECT_THAT(urls, ElementsAre("mailto:*", "tel:*", "http://*", "https://*"));
    EXPECT_TRUE(scope.deny.empty());

    // A component without a scope of its own gets an empty one, not an error.
    const Scope none = global_scope(table(), "window");
    EXPECT_TRUE(none.allow.empty());
    EXPECT_TRUE(none.deny.empty());
}

TEST(PagePermissionTable, IsTheOneInTheApplicationContext) {
    // Compares addresses, not contents: the context has to point to this very table, which
    // outlives the temporary context.
    EXPECT_EQ(config::make_app_context().permissions, &table());
}

// ---- check_page_command ----------------------------------------------------------------

TEST(CheckPageCommand, RemotePagesAreRefusedEveryCommand) {
    // Every command tried here is in the allowed list, so the refusal can only come from the
    // page's origin. The third address begins with the host name of the local page, which must not
    // make it local.
    const PageOrigin service_pages[] = {kRemote, PageOrigin::remote("https://ai.selvaro.kr/quick"),
                                        PageOrigin::remote("http://selvaro.localhost.evil.example/")};
    for (const PageOrigin& origin : service_pages)
        for (const CommandGrants& entry : table().allowed)
            for (std::string_view window : {"main", "quick"}) {
                SCOPED_TRACE(std::string(entry.name) + " in " + std::string(window) + " from " + origin.url);
                const auto result = check_page_command(table(), entry.name, window, window, origin);
                // Asserted first because the error may be read only when there is no value.
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().message, refusal_for(entry.name));
            }
}

// The result names the matching grants and not all grants of the command: `plugin:window|title`
// gives main's grant in main and quick's in quick. A permission that is merely defined grants
// nothing, as `set_app_theme` shows, which has an allowing permission in its catalogue and is
// refused all the same.
TEST(CheckPageCommand, LocalPagesGetTheGrantsOfTheirWindow) {
    struct Case {
        std::string_view command;
        std::string_view window;
        std::vector<std::string> granted_windows;  // empty: refused
    };
    const Case cases[] = {
        {"plugin:opener|open_url", "main", {"main"}},
        {"plugin:opener|reveal_item_in_dir", "main", {"main"}},
        {"plugin:notification|notify", "main", {"main"}},
        {"plugin:window|title", "main", {"main"}},
        {"plugin:app|version", "main", {"main"}},
        {"plugin:window|title", "quick", {"quick"}},
        {"plugin:tray|set_tooltip", "quick", {"quick"}},
        {"plugin:opener|open_url", "quick", {}},
        {"plugin:notification|notify", "quick", {}},
        {"plugin:opener|open_path", "main", {}},
        {"plugin:window|close", "main", {}},
        {"plugin:window|close", "quick", {}},
        {"plugin:window|set_title", "main", {}},
        {"plugin:window|set_title", "quick", {}},
        {"plugin:app|set_app_theme", "main", {}},
        {"plugin:webview|create_webview_window", "main", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " in " + std::string(c.window));
        const auto result = check_page_command(table(), c.command, c.window, c.window, kLocal);
        if (c.granted_windows.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, refusal_for(c.command));
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            // Checks which grant let the call through; a bare success would not show that the
            // other window's grant was left out.
            EXPECT_EQ(grant_windows(*result), c.granted_windows);
        }
    }
}

// The labels are near misses: other case, added spaces, a zero byte kept by the sv suffix, a part
// of the name. `m*` shows that a pattern has a meaning only in a grant, not when it comes as the
// window's own label.
TEST(CheckPageCommand, OtherWindowsAreRefusedEveryCommand) {
    // Labels compare exactly; the web view's label does not stand in for the window's.
    const std::string_view other_windows[] = {"settings", "", "Main", "QUICK", "main ", " quick", "main\0"sv,
                                               "mai", "m*"};
    for (std::string_view window : other_windows)
        for (const CommandGrants& entry : table().allowed) {
            SCOPED_TRACE(std::string(entry.name) + " in '" + std::string(window) + "'");
            const auto result = check_page_command(table(), entry.name, window, "main", kLocal);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, refusal_for(entry.name));
        }
}

// The component has a catalogue but none of these commands is granted, so even the local page in
// main, which may do the most, is refused.
TEST(CheckPageCommand, GlobalShortcutCommandsAreRefusedEverywhere) {
    for (std::string_view command : {"plugin:global-shortcut|register", "plugin:global-shortcut|register_all",
                                     "plugin:global-shortcut|unregister", "plugin:global-shortcut|is_registered"})
        for (std::string_view window : {"main", "quick"})
            for (const PageOrigin& origin : {kLocal, kRemote}) {
                SCOPED_TRACE(std::string(command) + " in " + std::string(window));
                const auto result = check_page_command(table(), command, window, window, origin);
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().message, refusal_for(command));
            }
}

// A name that cannot be split or matched is refused like any command without a grant, and the
// message repeats it whole, with its zero byte or its 100000 letters. `greet` is refused here as
// well, so it has to be handled before a call gets to this check.
TEST(CheckPageCommand, MalformedNamesAreRefusedAndNamedExactly) {
    const std::string hostile[] = {
        "plugin:",
        "plugin:window",
        "plugin:|x",
        "plugin:window|",
        "plugin:|",
        "Plugin:window|title",
        "PLUGIN:WINDOW|TITLE",
        "plugin:Window|title",
        "plugin:window|Title",
        "plugin:window|title ",
        " plugin:window|title",
        "plugin:window |title",
        "plugin:window||title",
        "plugin:window|title|title",
        "plugin:core:window|title",
        "plugin:window|title\0"s,
        "plugin:window\0|title"s,
        "\0plugin:window|title"s,
        "plugin:window|title\n",
        "plugin:window|tit*",
        "plugin:window|?itle",
        "plugin:window|" + std::string(100000, 'a'),
        std::string(100000, 'p'),
        "greet",
        "",
    };
    for (const std::string& command : hostile)
        for (std::string_view window : {"main", "quick"}) {
            // Cut to 40 characters and printed with escapes, so that the very long names and the
            // control characters stay readable in the test's output.
            SCOPED_TRACE(testing::PrintToString(command.substr(0, 40)) + " in " + std::string(window));
            const auto result = check_page_command(table(), command, window, window, kLocal);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "Command " + command + " not allowed by ACL");
        }
}

// Success comes with an empty list of grants. A caller must therefore take the presence of a value
// as the permission, not the number of grants in it.
TEST(CheckPageCommand, TheBridgeChannelFetchAlwaysPasses) {
    for (const PageOrigin& origin : {kLocal, kRemote})
        for (std::string_view window : {"main", "quick", "other"}) {
            const auto result = check_page_command(table(), kFetchChannelCommand, window, window, origin);
            ASSERT_TRUE(result.has_value()) << window;
            EXPECT_TRUE(result->empty());
        }
    // The exemption holds for the exact name only; a trailing space or another command of the same
    // component is looked up in the table and refused.
    EXPECT_FALSE(check_page_command(table(), "plugin:__bridge|fetch_channel_data ", "main", "main", kLocal));
    EXPECT_FALSE(check_page_command(table(), "plugin:__bridge|other", "main", "main", kLocal));
}

// Grant kinds the program's own declarations never produce: remote patterns,
// web-view patterns, window globs and denials.
TEST(CheckPageCommand, MatchesRemotePatternsWebViewsGlobsAndDenials) {
    // The grants and the table only point to these arrays, so they have to outlive it. Static
    // storage is also what allows their addresses in the constexpr table below.
    static constexpr std::string_view tool_windows[] = {"tool-?"};
    static constexpr std::string_view any_window[] = {"*"};
    static constexpr std::string_view panel_webviews[] = {"panel*"};
    // Two ways to the same command: a remote page in a window named `tool-` plus one character, or
    // a local page in a web view whose label begins with `panel`. The list left empty in each
    // grant does not stand in the way of a match.
    static constexpr CommandGrant remote_grants[] = {
        {{ExecutionContext::Kind::Remote, "https://*.example.com/*"}, tool_windows, {}, std::nullopt},
        {{ExecutionContext::Kind::Local, ""}, {}, panel_webviews, std::nullopt},
    };
    static constexpr CommandGrant deny_grants[] = {
        {{ExecutionContext::Kind::Remote, "https://bad.example.com/*"}, any_window, {}, std::nullopt},
    };
    static constexpr CommandGrants allowed[] = {{"plugin:x|run", remote_grants}};
    static constexpr CommandGrants denied[] = {{"plugin:x|run", deny_grants}};
    constexpr PagePermissionTable custom{.allowed = allowed, .denied = denied};

    struct Case {
        std::string_view window;
        std::string_view webview;
        PageOrigin origin;
        std::size_t grants;  // 0: refused
    };
    // `tool-12` fails because `?` takes exactly one character. The local origin with the
    // example.com address fails because a remote pattern is never applied to a local page, and
    // `panel-left` on a remote page fails because that grant is for local pages.
    const Case cases[] = {
        {"tool-1", "w", PageOrigin::remote("https://a.example.com/page"), 1},
        {"tool-12", "w", PageOrigin::remote("https://a.example.com/page"), 0},
        {"tool-1", "w", PageOrigin::remote("https://example.org/page"), 0},
        {"tool-1", "w", PageOrigin::local("https://a.example.com/page"), 0},
        {"any", "panel-left", kLocal, 1},
        {"any", "panel-left", PageOrigin::remote("https://a.example.com/page"), 0},
        {"tool-1", "w", PageOrigin::remote("https://bad.example.com/page"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + "/" + std::string(c.webview) + " " + c.origin.url);
        const auto result = check_page_command(custom, "plugin:x|run", c.window, c.webview, c.origin);
        if (c.grants == 0) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "Command plugin:x|run not allowed by ACL");
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->size(), c.grants);
        }
    }
}

// ---- names, globs and the opener's scope --------------------------------------------------

TEST(ShellCommandNames, AreRecognisedAndSplitAtTheFirstBar) {
    // Only the prefix is looked at, and its case counts. `plugin:` alone is therefore a shell
    // command, although it cannot be split below.
    EXPECT_TRUE(is_shell_command("plugin:window|title"));
    EXPECT_TRUE(is_shell_command("plugin:"));
    EXPECT_FALSE(is_shell_command("greet"));
    EXPECT_FALSE(is_shell_command("Plugin:window|title"));
    EXPECT_FALSE(is_shell_command(" plugin:window|title"));

    struct Case {
        std::string_view name;
        // Empty when the prefix or the bar is missing. Empty parts are still returned, so
        // `plugin:|x` gives an empty component and `x`; a successful split says nothing about
        // whether the command exists.
        std::optional<std::pair<std::string_view, std::string_view>> split;
    };
    const Case cases[] = {
        {"plugin:window|title", {{"window", "title"}}},
        {"plugin:notification|notify", {{"notification", "notify"}}},
        {"plugin:a|b|c", {{"a", "b|c"}}},
        {"plugin:|x", {{"", "x"}}},
        {"plugin:window|", {{"window", ""}}},
        {"plugin:window", std::nullopt},
        {"plugin:", std::nullopt},
        {"greet", std::nullopt},
        {"window|title", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const auto split = split_shell_command(c.name);
        // Both sides have to agree on whether there is a split before the parts are compared; the
        // table's value is dereferenced just below.
        ASSERT_EQ(split.has_value(), c.split.has_value());
        if (split) {
            EXPECT_EQ(split->component, c.split->first);
            EXPECT_EQ(split->command, c.split->second);
        }
    }
}

TEST(GlobMatch, HandlesStarsQuestionMarksAndLiterals) {
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool matches;
    };
    const Case cases[] = {
        {"main", "main", true},       {"main", "Main", false},     {"main", "main ", false},
        {"main", "mai", false},       {"", "", true},              {"", "x", false},
        {"*", "", true},              {"*", "anything", true},     {"m*", "main", true},
        {"*n", "main", true},         {"*n", "mainx", false},      {"m*n", "mn", true},
        {"m?in", "main", true},       {"m?in", "min", false},      {"?", "", false},
        {"a*b*c", "aXbYbZc", true},   {"a*b*c", "aXbYc Z", false}, {"**", "x", true},
        {"https://*", "https://a.b/c", true}, {"https://*", "http://a.b", false},
        {"*.example.com/*", "a.b.example.com/x", true}, {"*.example.com/*", "example.com/x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;

    // Guards the running time as well as the result. For `*a*c`, which cannot match, a matcher
    // that tried every pair of places for the two letters a star could stop at would have over a
    // billion to go through.
    const std::string long_text = std::string(50000, 'a') + "b";
    EXPECT_TRUE(glob_match("*a*b", long_text));
    EXPECT_FALSE(glob_match("*a*c", long_text));
}

// The outcome follows from the four patterns of the opener's scope. `https:example.com` lacks the
// slashes, and a leading space fails because a pattern is matched from the first character. The
// empty address matches none, as each pattern begins with fixed text.
TEST(OpenerScope, AllowsWebMailAndPhoneAddressesOnly) {
    const std::pair<std::string_view, bool> cases[] = {
        {"https://example.com/", true},
        {"http://example.com/page?q=1", true},
        {"mailto:someone@example.com", true},
        {"tel:+82-2-000-0000", true},
        {"ftp://example.com/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"https:example.com", false},
        {" https://example.com", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(opener_allows_url(table(), url), allowed) << url;

    // A table without a scope for the opener refuses every address; a missing entry is not read as
    // no restriction.
    const PagePermissionTable without_opener{};
    EXPECT_FALSE(opener_allows_url(without_opener, "https://example.com/"));
}

}  // namespace
}  // namespace selvaro::shell
