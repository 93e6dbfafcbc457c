// Run by the installer: gives its Start-menu shortcut the program's
// application user model id, which the system's own shortcut object cannot be
// relied on to store everywhere (Wine's keeps no properties).
//
//     set-app-id.exe <shortcut.lnk> <id>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell_link.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: set-app-id <shortcut.lnk> <id>\n", stderr);
        return 2;
    }
    const std::wstring path = argv[1];
    std::vector<std::uint8_t> link;
    {
        // Closed before the shortcut is replaced: a file open here could not be.
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        link.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fputs("set-app-id: cannot read the shortcut\n", stderr);
            return 1;
        }
    }
    const std::wstring id = argv[2];
    auto changed = selvaro::packaging::with_app_user_model_id(std::move(link), std::u16string(id.begin(), id.end()));
    if (!changed) {
        std::fprintf(stderr, "set-app-id: %s\n", changed.error().message.c_str());
        return 1;
    }
    // Written beside the shortcut and moved over it, so it is never left half written.
    const std::wstring partial = path + L".partial";
    {
        std::ofstream out(std::filesystem::path(partial), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(changed->data()), std::streamsize(changed->size()));
        if (!out.flush()) {
            DeleteFileW(partial.c_str());
            std::fputs("set-app-id: cannot write the shortcut\n", stderr);
            return 1;
        }
    }
    if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(partial.c_str());
        std::fputs("set-app-id: cannot replace the shortcut\n", stderr);
        return 1;
    }
    return 0;
}
