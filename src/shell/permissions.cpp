/*
 * Decides whether a page may run a shell command and which grants it runs under.
 * check_page_command looks the command up in the table's denied and then its allowed entries, and
 * keeps the grants whose context and labels fit the caller. Labels and addresses are all compared
 * through glob_match. The lookups are binary searches, so the table has to be sorted by key.
 */
#include "selvaro/permissions.h"

#include <algorithm>

namespace selvaro::shell {
namespace {

// Entries ordered by a string_view key; binary search.
template <typename Entry, typename Key>
const Entry* find_by(std::span<const Entry> entries, std::string_view key, Key Entry::*member) {
    // lower_bound gives the first entry not below the key, which may be the end or another name,
    // hence the comparison. With duplicate keys only the first entry is seen.
    const auto it = std::ranges::lower_bound(entries, key, {}, member);
    return it != entries.end() && (*it).*member == key ? &*it : nullptr;
}

bool any_glob_matches(std::span<const std::string_view> patterns, std::string_view text) {
    return std::ranges::any_of(patterns, [&](std::string_view pattern) { return glob_match(pattern, text); });
}

bool context_matches(const ExecutionContext& context, const PageOrigin& origin) {
    switch (context.kind) {
    case ExecutionContext::Kind::Local:
        return origin.kind == PageOrigin::Kind::Local;
    case ExecutionContext::Kind::Remote:
        // The kind is compared before the address, so even a remote pattern of "*" does not cover
        // a local page.
        return origin.kind == PageOrigin::Kind::Remote && glob_match(context.url_pattern, origin.url);
    }
    return false;
}

bool grant_covers(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                  const PageOrigin& origin) {
    // Either label is enough, but the context must fit as well. A grant with neither webviews nor
    // windows covers nobody.
    return context_matches(grant.context, origin) &&
           (any_glob_matches(grant.webviews, webview_label) || any_glob_matches(grant.windows, window_label));
}

std::vector<CommandGrant> covering_grants(const CommandGrants* entry, std::string_view window_label,
                                          std::string_view webview_label, const PageOrigin& origin) {
    std::vector<CommandGrant> covering;
    if (entry == nullptr) return covering;
    for (const CommandGrant& grant : entry->grants)
        if (grant_covers(grant, window_label, webview_label, origin)) covering.push_back(grant);
    return covering;
}

bool any_url_matches(std::span<const ScopeValue> values, std::string_view url) {
    return std::ranges::any_of(values, [&](const ScopeValue& value) {
        // A value without a "url" field matches no address.
        const auto pattern = value.field("url");
        return pattern && glob_match(*pattern, url);
    });
}

}  // namespace

std::optional<std::string_view> ScopeValue::field(std::string_view key) const {
    for (const ScopeField& f : fields)
        if (f.key == key) return f.value;
    return std::nullopt;
}

bool is_shell_command(std::string_view name) {
    return name.starts_with(kShellCommandPrefix);
}

Result<std::vector<CommandGrant>> check_page_command(const PagePermissionTable& table, std::string_view command,
                                                     std::string_view window_label,
                                                     std::string_view webview_label, const PageOrigin& origin) {
    // Succeeds with an empty list, before the denied entries are read, so callers must test the
    // result itself and not whether it holds grants.
    if (command == kFetchChannelCommand) return std::vector<CommandGrant>{};

    const auto refusal = [&] { return fail("Command " + std::string(command) + " not allowed by ACL"); };
    // Denials come first: one covering denied grant refuses the command, whatever the allowed
    // entries say.
    if (!covering_grants(find_by(table.denied, command, &CommandGrants::name), window_label, webview_label, origin)
             .empty())
        return refusal();
    auto granted =
        covering_grants(find_by(table.allowed, command, &CommandGrants::name), window_label, webview_label, origin);
    if (granted.empty()) return refusal();
    return granted;
}

std::optional<ShellCommandName> split_shell_command(std::string_view name) {
    if (!is_shell_command(name)) return std::nullopt;
    const std::string_view rest = name.substr(kShellCommandPrefix.size());
    // The first "|" separates, so after the prefix "a|b|c" gives component "a" and command "b|c".
    const auto separator = rest.find('|');
    if (separator == std::string_view::npos) return std::nullopt;
    return ShellCommandName{rest.substr(0, separator), rest.substr(separator + 1)};
}

// "*" takes any run of bytes, "/" and none at all included; "?" takes one byte, not one character.
// For "a*bc" on "abbc", the star first takes nothing, "c" fails against the second "b", the star
// then takes the first "b", and the rest matches.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy scan that, on a mismatch, lets the last "*" swallow one more byte.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        // A "*" in the pattern is kept out of the literal comparison, or a "*" in the text would
        // use it up as an ordinary byte.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Anything left but stars means the text ended too early: "ab*" matches "ab", "ab?" does not.
    return p == pattern.size();
}

const PermissionCatalogue* find_catalogue(const PagePermissionTable& table, std::string_view identifier) {
    return find_by(table.catalogues, identifier, &PermissionCatalogue::identifier);
}

Scope global_scope(const PagePermissionTable& table, std::string_view component) {
    const GlobalScope* entry = find_by(table.global_scopes, component, &GlobalScope::component);
    // A component without an entry gets an empty scope, which makes opener_allows_url refuse every
    // address.
    return entry ? entry->scope : Scope{};
}

bool opener_allows_url(const PagePermissionTable& table, std::string_view url) {
    const Scope scope = global_scope(table, "opener");
    // An address needs an allow match and no deny match, so a deny pattern can carve exceptions
    // out of a wide allow pattern.
    return any_url_matches(scope.allow, url) && !any_url_matches(scope.deny, url);
}

}  // namespace selvaro::shell
