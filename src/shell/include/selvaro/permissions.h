#pragma once

// The page permission table and the check every shell command from a page
// passes before it runs.
//
// Pages call two kinds of commands through the script bridge:
//   - shell commands, named "plugin:<component>|<command>", which belong to the
//     shell's components and services (window, tray, notification, opener, ...);
//     each call must pass check_page_command;
//   - the program's own commands (any other name), which the router hands
//     straight to the program's page command handler. The table holds no
//     grants for them, so check_page_command refuses them; the router tells the
//     two kinds apart with is_shell_command before it checks anything.
//
// The table is worked out when the program is built and compiled in as static
// data: every span below points into arrays that live for the whole run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selvaro/result.h"

namespace selvaro::shell {

// ---- data ---------------------------------------------------------------------

// One field of a scope value; {"url": "https://*"} is one field.
struct ScopeField {
    std::string_view key;
    std::string_view value;
};

// A scope value: a JSON object whose fields are all strings.
struct ScopeValue {
    std::span<const ScopeField> fields;

    // The value of the field named key, or nullopt when the object has none.
    std::optional<std::string_view> field(std::string_view key) const;
};

struct Scope {
    std::span<const ScopeValue> allow;
    std::span<const ScopeValue> deny;
};

// One permission of a catalogue: the commands it allows or denies, and its scope.
struct Permission {
    std::string_view identifier;
    std::span<const std::string_view> allow_commands;
    std::span<const std::string_view> deny_commands;
    Scope scope;
};

// A named list of permission identifiers. Entries without ":" name permissions
// of the same catalogue; entries with one name a set or permission of another
// catalogue ("core:path:default").
struct PermissionSet {
    std::string_view identifier;
    std::string_view description;
    std::span<const std::string_view> permissions;  // in stored order
};

// Everything one component offers to pages, keyed by the component's identifier.
struct PermissionCatalogue {
    std::string_view identifier;
    PermissionSet default_set;
    std::span<const Permission> permissions;  // ordered by identifier
};

// Where a grant applies: pages of the program's own origin, or remote pages
// whose full URL matches a glob pattern.
struct ExecutionContext {
    enum class Kind : std::uint8_t { Local, Remote };
    Kind kind = Kind::Local;
    std::string_view url_pattern;  // Remote only
};

// One resolved grant of one command. It covers a caller when the context
// matches the page's origin and either a web-view pattern matches the web
// view's label or a window pattern matches the window's label.
struct CommandGrant {
    ExecutionContext context;
    std::span<const std::string_view> windows;   // glob patterns
    std::span<const std::string_view> webviews;  // glob patterns
    std::optional<std::uint32_t> scope;          // index into PagePermissionTable::command_scopes
};

// A full command name ("plugin:window|title") and its grants, in declaration order.
struct CommandGrants {
    std::string_view name;
    std::span<const CommandGrant> grants;
};

struct GlobalScope {
    std::string_view component;  // catalogue identifier, e.g. "opener"
    Scope scope;
};

struct PagePermissionTable {
    std::span<const CommandGrants> allowed;          // ordered by name
    std::span<const CommandGrants> denied;           // ordered by name
    std::span<const Scope> command_scopes;
    std::span<const GlobalScope> global_scopes;      // ordered by component
    std::span<const PermissionCatalogue> catalogues; // ordered by identifier
};

// ---- the check ------------------------------------------------------------------

// The origin of the calling page, as the native side determined it from the web
// view; never taken from anything the page says about itself.
struct PageOrigin {
    enum class Kind : std::uint8_t { Local, Remote };
    Kind kind = Kind::Remote;
    std::string url;  // the page's full URL; matched against remote grant patterns

    static PageOrigin local(std::string url = {}) { return {Kind::Local, std::move(url)}; }
    static PageOrigin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
};

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// The bridge's own command that hands a page the data of a channel the native
// side opened for it; it passes the check whoever calls it.
inline constexpr std::string_view kFetchChannelCommand = "plugin:__bridge|fetch_channel_data";

// True for names the permission table governs ("plugin:..."); every other name
// is a command of the program itself and goes to its page command handler.
bool is_shell_command(std::string_view name);

// Decides whether a page may run a shell command. Returns the grants that
// cover the caller (empty for kFetchChannelCommand), or a refusal whose
// message is "Command " + command + " not allowed by ACL", naming the command
// byte for byte as the page sent it. A name the table does not list is
// refused; so is one in the denied map with a grant that covers the caller.
Result<std::vector<CommandGrant>> check_page_command(const PagePermissionTable& table, std::string_view command,
                                                     std::string_view window_label,
                                                     std::string_view webview_label, const PageOrigin& origin);

// "plugin:window|title" -> {"window", "title"}, split at the first "|" after the
// prefix. nullopt for a name without the prefix or without a "|".
struct ShellCommandName {
    std::string_view component;
    std::string_view command;
};
std::optional<ShellCommandName> split_shell_command(std::string_view name);

// Glob match over bytes: "*" matches any run (also empty), "?" exactly one
// byte, every other byte itself, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// ---- lookups and scopes -----------------------------------------------------------

const PermissionCatalogue* find_catalogue(const PagePermissionTable& table, std::string_view identifier);

// The global scope of a component ("opener"); empty when it has none.
Scope global_scope(const PagePermissionTable& table, std::string_view component);

// Whether the external opener may open url for a page: some allowed "url"
// pattern of the opener's global scope matches it and no denied one does.
bool opener_allows_url(const PagePermissionTable& table, std::string_view url);

}  // namespace selvaro::shell
