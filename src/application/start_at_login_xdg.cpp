/*
 * Switches starting at log-in by writing or removing one desktop entry in the user's autostart
 * directory. set_start_at_login finds the entry's place from the environment and the program's
 * path from /proc, then write_xdg_autostart builds the text and replaces the file. Each step that
 * fails returns its message at once, and a failed write or rename also removes the partial file.
 */
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "command_line.h"
#include "config/config.h"
#include "start_at_login.h"
#include "xdg_autostart.h"

namespace selvaro {
namespace {

namespace fs = std::filesystem;

// A value of a desktop entry: backslashes doubled (the other escapes stand for
// characters a path here cannot hold).
std::string entry_value(std::string_view text) {
    std::string value;
    for (const char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// One argument of an Exec line, quoted whole so that no character of it is
// taken as a field code, a separator or a shell character.
std::string exec_argument(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // These four characters keep a special meaning inside double quotes, so each gets a
        // backslash.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A lone percent sign would start a field code; doubled, it stands for itself.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    // Two layers of escaping apply, the entry's outside the argument's. A dollar sign first
    // becomes \$ and then \\$, and one backslash in the path ends up as four.
    return entry_value(quoted + "\"");
}

}  // namespace

shell::Result<std::string> xdg_autostart_entry(const fs::path& executable) {
    const std::string path = executable.string();
    // Entries are read line by line, so a break in the path would end the value and start a line
    // of its own.
    if (path.find_first_of("\n\r") != std::string::npos)
        return shell::fail("the program's path holds a line break, which an autostart entry cannot name: " + path);
    const auto identity = config::make_identity();
    // Exec is a command line and needs the argument quoting; TryExec holds a bare path, so only
    // the entry's own escaping applies to it.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + identity.product_name + "\n"
           "Comment=Starts " + identity.product_name + " in the tray at log-in\n"
           "Comment[ko]=로그인할 때 " + identity.product_name + "를 알림 영역에서 시작합니다\n"
           "Exec=" + exec_argument(path) + " " + std::string(HiddenOption) + "\n"
           "TryExec=" + entry_value(path) + "\n"
           "Icon=" + identity.identifier + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

shell::Result<fs::path> xdg_autostart_file(const char* xdg_config_home, const char* home) {
    fs::path config_dir;
    // Relative values are passed over, as they would depend on the directory the program was
    // started in.
    if (xdg_config_home && fs::path(xdg_config_home).is_absolute()) {
        config_dir = xdg_config_home;
    } else {
        if (!home || !fs::path(home).is_absolute())
            return shell::fail("neither XDG_CONFIG_HOME nor HOME names the user's configuration directory");
        config_dir = fs::path(home) / ".config";
    }
    return config_dir / "autostart" / (config::make_identity().identifier + ".desktop");
}

shell::Status write_xdg_autostart(const fs::path& file, bool enabled, const fs::path& executable) {
    std::error_code error;
    if (!enabled) {
        // remove returns false both for a missing file and for a failure; only the failure also
        // sets the error code.
        if (!fs::remove(file, error) && error)
            return shell::fail("cannot remove " + file.string() + ": " + error.message());
        return {};
    }
    // Built before the disk is touched, so a path that cannot be named leaves no directory or file
    // behind.
    const std::string entry = SELVARO_TRY(xdg_autostart_entry(executable));
    fs::create_directories(file.parent_path(), error);
    if (error) return shell::fail("cannot create " + file.parent_path().string() + ": " + error.message());
    // Written beside the entry and renamed over it, so the session never reads half an entry.
    fs::path partial = file;
    // Appended to the full name, giving "x.desktop.partial" in the same directory. Staying on one
    // file system is what lets the rename replace the entry in a single step.
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << entry;
        // Closed before the check because buffered text may reach the disk only now; a failed open
        // or write also shows in the stream's state.
        out.close();
        if (!out) {
            fs::remove(partial, error);
            return shell::fail("cannot write " + partial.string());
        }
    }
    fs::rename(partial, file, error);
    if (error) {
        // A separate code, so that the cleanup does not overwrite the rename error reported below.
        std::error_code ignored;
        fs::remove(partial, ignored);
        return shell::fail("cannot write " + file.string() + ": " + error.message());
    }
    return {};
}

shell::Status set_start_at_login(bool enabled) {
    const fs::path file = SELVARO_TRY(xdg_autostart_file(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    std::error_code error;
    // The link leads to the running executable itself, however the program was called, so the
    // entry does not depend on PATH or the working directory.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return shell::fail("cannot find the program's own executable: " + error.message());
    return write_xdg_autostart(file, enabled, executable);
}

}  // namespace selvaro
