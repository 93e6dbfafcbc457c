// The names downloaded files get: the server's or the address's, made safe, never overwriting.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "selvaro/download_name.h"

namespace selvaro::shell {
namespace {

// Each case gives the server's suggestion and the address; the address counts only where the
// suggestion is empty.
TEST(DownloadName, IsTheServersOrTheAddresssMadeSafe) {
    // One "한" is 3 bytes in UTF-8, so this is 300 bytes. With ".pdf" kept, 251 of the 255 bytes
    // remain for the stem; 83 whole characters fit, which is 249 bytes, and the expected name is
    // 253 bytes long.
    std::string hangul_300;
    for (int i = 0; i < 100; ++i) hangul_300 += "한";
    struct Case {
        const char* what;
        std::string suggested;
        std::string address;
        std::string name;
    };
    const Case cases[] = {
        {"the server's name, Korean kept", "개인정보 보호법 개정안.pdf", "http://s/x", "개인정보 보호법 개정안.pdf"},
        {"else the address's last segment, decoded", "",
         "http://s/files/%EB%B2%95%EB%A0%B9.hwp?v=2#top", "법령.hwp"},
        {"an address ending in a slash", "", "http://s/files/", "download"},
        {"an address without a path", "", "http://s", "download"},
        {"separators never leave the folder", "../../.config/autostart/x.desktop", "",
         "_.._.config_autostart_x.desktop"},
        {"backslashes too", "..\\..\\Windows\\evil.exe", "", "_.._Windows_evil.exe"},
        {"a climbing address segment", "", "http://s/a/..%2F..%2Fetc%2Fpasswd", "_.._etc_passwd"},
        {"only dots", "..", "", "download"},
        {"no leading dot", ".bashrc", "", "bashrc"},
        {"control characters and Windows' forbidden ones", "a\tb\nc<d>e:f\"g|h?i*j\x7f.txt", "",
         "a_b_c_d_e_f_g_h_i_j_.txt"},
        {"no trailing dots or spaces", "report. . ", "", "report"},
        {"an empty name", "", "", "download"},
        {"blank", "   ", "", "download"},
        {"reserved device names", "CON", "", "_CON"},
        {"reserved with an extension, any case", "lpt1.txt", "", "_lpt1.txt"},
        {"a longer name is not reserved", "CONSOLE.txt", "", "CONSOLE.txt"},
        {"COM0 is not reserved", "com0.txt", "", "com0.txt"},
        {"bytes that are not UTF-8", "", "http://s/%FF%FEname.txt", "\xEF\xBF\xBD\xEF\xBF\xBDname.txt"},
        {"at most 255 bytes, between characters, the extension kept", hangul_300 + ".pdf", "",
         hangul_300.substr(0, 249) + ".pdf"},
        {"a long tail after the last dot is no extension", "a." + std::string(300, 'b'), "",
         "a." + std::string(253, 'b')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string name = download_name(test.suggested, test.address);
        EXPECT_EQ(name, test.name);
        // size() counts bytes, not characters, which is the unit of the limit.
        EXPECT_LE(name.size(), 255u);
    }
}

TEST(DownloadName, NeverOverwritesButNumbersTheNextFreeName) {
    std::set<std::string> folder{"법령.pdf", "법령 (1).pdf", "notes"};
    // Holds the folder by reference, so the name inserted further down counts as taken as well.
    const auto taken = [&](const std::string& name) { return folder.count(name) > 0; };
    EXPECT_EQ(unique_download_name("새 파일.pdf", taken), "새 파일.pdf");
    // "법령.pdf" and "법령 (1).pdf" both exist, so 2 is the first free number. It goes before the
    // extension, or at the end where there is none, as with "notes".
    EXPECT_EQ(unique_download_name("법령.pdf", taken), "법령 (2).pdf");
    EXPECT_EQ(unique_download_name("notes", taken), "notes (1)");

    std::string hangul_249;
    for (int i = 0; i < 83; ++i) hangul_249 += "한";
    const std::string longest = hangul_249 + ".pdf";  // 253 bytes
    folder.insert(longest);
    const std::string numbered = unique_download_name(longest, taken);
    EXPECT_LE(numbered.size(), 255u);
    // The suffix " (1).pdf" needs 8 bytes, leaving 247 for the stem. 82 characters of 3 bytes fit,
    // so the stem shrinks from 249 to 246 bytes instead of the name growing past the limit or
    // splitting a character.
    EXPECT_EQ(numbered, hangul_249.substr(0, 246) + " (1).pdf");

    // With every name taken the search gives up at 9999 and returns that name although it is taken
    // too.
    const auto everything = [](const std::string&) { return true; };
    EXPECT_EQ(unique_download_name("a.txt", everything), "a (9999).txt") << "the search ends";
}

}  // namespace
}  // namespace selvaro::shell
