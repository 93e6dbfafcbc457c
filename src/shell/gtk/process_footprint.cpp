#include "shell/gtk/process_footprint.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace selvaro::shell::gtk {
namespace {

// The parent of a process, from /proc/<pid>/stat: the field after the state,
// which follows the command name in parentheses (which may hold anything).
std::optional<pid_t> parent_of(const std::filesystem::path& process) {
    std::ifstream stat(process / "stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(rest >> state >> parent)) return std::nullopt;
    return parent;
}

// The private pages of a process (the "Private_Clean:" and "Private_Dirty:"
// lines of /proc/<pid>/smaps_rollup), in bytes.
std::optional<std::uint64_t> private_bytes_of(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::optional<std::uint64_t> total;
    for (std::string line; std::getline(rollup, line);) {
        if (!line.starts_with("Private_Clean:") && !line.starts_with("Private_Dirty:")) continue;
        std::istringstream fields(line.substr(line.find(':') + 1));
        std::uint64_t kib = 0;
        if (fields >> kib) total = total.value_or(0) + kib * 1024;
    }
    return total;
}

}  // namespace

std::optional<std::uint64_t> process_tree_footprint() {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const auto parent = parent_of(entry.path())) children.emplace(*parent, std::stoi(name));
    }
    if (error) return std::nullopt;
    std::uint64_t total = 0;
    std::vector<pid_t> pending{getpid()};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const auto held = private_bytes_of(pid);
        if (!held && pid == getpid()) return std::nullopt;
        total += held.value_or(0);  // a child that ended meanwhile holds nothing
        for (auto [child, end] = children.equal_range(pid); child != end; ++child) pending.push_back(child->second);
    }
    return total;
}

}  // namespace selvaro::shell::gtk
