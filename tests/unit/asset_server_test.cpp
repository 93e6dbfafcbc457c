/*
 * Checks how a table of Brotli-compressed files answers request paths: which entry is chosen, how
 * its body is decoded, and what type, status and policy header go with it. The first tests use the
 * table from config::stored_assets() and compare it with the built files on disk and with digests
 * computed here, so they need a page build that matches the program. The later ones make small
 * tables with FixtureAssets, or call policy_header_for directly, to choose keys, damaged streams
 * and nonce placeholders by hand. Headers are split into directives and nonces are read back out
 * of the documents, so that the two can be matched.
 */
#include "shell/asset_server.h"

#include "config/origins.h"
#include "shell/page_recovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/stored_assets_data.h"

namespace selvaro::shell {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// ---- helpers ------------------------------------------------------------------

// SHA-256, written out here so the stored digest is checked against an
// implementation that shares nothing with the page build.
std::array<std::uint8_t, 32> sha256(std::string_view data) {
    static constexpr std::uint32_t round_constants[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    };
    std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message(data);
    // Taken before the padding changes the size, and in 64 bits because the length field appended
    // below is eight bytes wide. For "abc" it is 24.
    const std::uint64_t bit_length = std::uint64_t{data.size()} * 8;
    // Padding is one 0x80 byte, zeros up to 56 modulo 64, then the eight length bytes that
    // complete the block. "abc" grows as 3 + 1 + 52 + 8 = 64, one block; a 56-byte input has no
    // room left for the length and grows to 128, two blocks.
    message += '\x80';
    while (message.size() % 64 != 56) message += '\0';
    // The most significant byte goes first; the cast keeps only the low eight bits of each shifted
    // value.
    for (int shift = 56; shift >= 0; shift -= 8) message += static_cast<char>(bit_length >> shift);

    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            // Reads big-endian words. The cast to an unsigned byte matters where char is signed:
            // 0x80 would otherwise be sign-extended and overwrite the bytes already shifted in.
            // The first word of padded "abc" is 0x61626380.
            for (int j = 0; j < 4; ++j) w[i] = (w[i] << 8) | static_cast<std::uint8_t>(message[block + 4 * i + j]);
        }
        // Each new word is made from earlier ones, for i = 16 from w[0], w[1], w[9] and w[14], so
        // the loop has to run upwards. Sums wrap modulo 2^32, as the algorithm wants.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                     ((e & f) ^ (~e & g)) + round_constants[i] + w[i];
            const std::uint32_t t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) +
                                     ((a & b) ^ (a & c) ^ (b & c));
            // The order of the assignments carries the rotation: each variable takes its
            // neighbour's value before that neighbour is overwritten, and e needs the old d before
            // d becomes c. t1 and t2 are computed beforehand from the untouched values.
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        // The block's result is added to the state it started from, which chains the blocks: the
        // next one begins with these sums.
        const std::uint32_t results[8] = {a, b, c, d, e, f, g, h};
        for (int i = 0; i < 8; ++i) state[i] += results[i];
    }
    std::array<std::uint8_t, 32> digest;
    // Writes each word with its high byte first. Byte 5 comes from state[1] shifted right by 24 -
    // 8 * 1 = 16, its second highest byte.
    for (int i = 0; i < 32; ++i) digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

// Standard alphabet with "=" padding, the form a policy's hash source has. A 32-byte digest makes
// ten full groups and one of two bytes, so 44 characters ending in one "=".
std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Bytes missing from the last group count as zero, so the group always has 24 bits and the
        // shifts below need no special case.
        for (std::size_t j = 0; j < 3; ++j) group = (group << 8) | (j < count ? bytes[i + j] : 0);
        // A group of count bytes yields count + 1 characters and fills up with "=": two bytes give
        // three characters and "=", one byte gives two and "==".
        for (std::size_t j = 0; j < 4; ++j) text += j <= count ? alphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return text;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    return text;
}

// A valid Brotli stream that stores data in uncompressed meta-blocks, so
// fixtures can be made without an encoder (the program links only the decoder).
std::vector<std::uint8_t> brotli_stored(std::string_view data) {
    std::vector<std::uint8_t> out;
    // 8 means that the current byte is full, which makes the first put_bits append one; starting
    // at 0 would write through back() of an empty vector.
    int used_bits = 8;
    // Fills bytes from their lowest bit up and takes the value's lowest bit first, the order in
    // which Brotli reads its fields.
    const auto put_bits = [&](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_bits == 8) out.push_back(0), used_bits = 0;
            out.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << used_bits++);
        }
    };
    put_bits(0, 1);  // window of 2^16 - 16 bytes
    // The block size keeps the stored length, size - 1, within 16 bits: at most 65519. Empty data
    // skips the loop and leaves only the window bit and the closing bits, the single byte 0x06.
    for (std::size_t start = 0; start < data.size(); start += 65520) {
        const std::string_view block = data.substr(start, 65520);
        put_bits(0, 1);                                     // not the last meta-block
        put_bits(0, 2);                                     // length in four nibbles
        put_bits(static_cast<std::uint32_t>(block.size() - 1), 16);
        put_bits(1, 1);                                     // uncompressed
        // Abandons the rest of the current byte, whose bits are already zero. The first block's
        // header takes 21 bits and so three bytes. The value also holds after the raw bytes, where
        // the next field has to start a new byte.
        used_bits = 8;                                      // raw bytes start on a byte boundary
        out.insert(out.end(), block.begin(), block.end());
    }
    put_bits(1, 1);  // last meta-block,
    put_bits(1, 1);  // and empty
    return out;
}

// A stored table made in the test; owns the bytes its entries point to.
class FixtureAssets {
public:
    // Returns the fixture so that calls can be chained, as add_bytes does.
    FixtureAssets& add(const std::string& key, std::string_view content) {
        return add_bytes(key, brotli_stored(content));
    }
    // Stores the bytes as they are, without encoding them, so that a test can put in a stream that
    // does not decode.
    FixtureAssets& add_bytes(const std::string& key, std::vector<std::uint8_t> compressed) {
        // Has to come before the table entry is made, which refers to the bytes now in storage_
        // and not to the parameter.
        storage_.push_back(std::move(compressed));
        assets_.table[key] = StoredAsset{storage_.back()};
        return *this;
    }
    const StoredAssets& assets() const { return assets_; }
    StoredAssets& assets() { return assets_; }

private:
    // Only grows at the end, and a deque keeps references to its earlier elements valid then, so
    // entries from earlier calls still point to live bytes.
    std::deque<std::vector<std::uint8_t>> storage_;
    StoredAssets assets_;
};

// Keys begin with "/", so they join onto the directory directly. Binary mode keeps line ends
// untouched for the byte-for-byte comparison. A missing file records a failure and reads as an
// empty string.
std::string read_dist_file(std::string_view key) {
    std::ifstream file(std::string(SELVARO_DIST_DIR) + std::string(key), std::ios::binary);
    EXPECT_TRUE(file) << "no built file for " << key;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "a x y; b z" -> {a: "x y", b: "z"}; fails the test on a malformed header.
std::map<std::string, std::string> directives_of(const std::string& header) {
    std::map<std::string, std::string> directives;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = header.find("; ", start);
        // For the last part end is npos, and npos - start is still large enough for substr to stop
        // at the end of the header.
        const std::string part = header.substr(start, end - start);
        const std::size_t space = part.find(' ');
        // Refuses an empty header, doubled or stray spaces around a part, and a ";" left at the
        // very end.
        EXPECT_FALSE(part.empty() || space == 0 || part.ends_with(' ') || part.ends_with(';')) << header;
        // A directive without a value is kept with an empty one. emplace does not replace an
        // existing name, so a repeated directive shows up as a false second.
        EXPECT_TRUE(directives.emplace(part.substr(0, space), space == std::string::npos ? "" : part.substr(space + 1))
                        .second)
            << "directive twice in " << header;
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return directives;
}

// Returns the nonces in document order, so that index i belongs to the i-th element carrying one.
std::vector<std::string> nonces_in(const std::string& document) {
    // The backslash before the last quote keeps the raw string open: a ")" directly followed by a
    // quote would end the literal. To the regex an escaped quote is just a quote.
    static const std::regex nonce_attribute(R"(nonce="([^"]*)\")");
    std::vector<std::string> nonces;
    for (auto match = std::sregex_iterator(document.begin(), document.end(), nonce_attribute);
         match != std::sregex_iterator(); ++match)
        nonces.push_back((*match)[1]);
    return nonces;
}

// The origin list that test_policy() is expected to produce. Only two origins are passed in; the
// wildcard for subdomains is derived from the first.
const std::string kOrigins = "https://svc.test https://*.svc.test https://mirror.test";

ContentSecurityPolicy test_policy() {
    return config::make_content_security_policy("https://svc.test", "https://mirror.test");
}

const StoredAssets& stored() {
    return config::stored_assets();
}

// The stored file of one page ("index", "error") with the extension.
std::string stored_key_ending_in(std::string_view extension, std::string_view page = "index") {
    // The eight characters after the dash are not known to the tests, so a file is found by what
    // surrounds them.
    const std::string prefix = "/assets/" + std::string(page) + "-";
    for (const auto& [key, asset] : stored().table)
        if (key.starts_with(prefix) && key.ends_with(extension)) return key;
    // Records the failure without returning, since FAIL() cannot be used in a function that
    // returns a value; the caller goes on with an empty key.
    ADD_FAILURE() << "no stored " << extension << " file of " << page;
    return {};
}

// ---- the stored welcome page ----------------------------------------------------

// The welcome page and the error page, each with its script and style sheet.
TEST(StoredPage, TableHoldsTheDocumentsAndTheFilesTheyReferTo) {
    // Two pages with a document, a script and a style sheet each; a file added to the page build
    // has to be counted here.
    ASSERT_THAT(stored().table, SizeIs(6));
    for (const std::string page : {"index", "error"}) {
        SCOPED_TRACE(page);
        const std::string script = stored_key_ending_in(".js", page);
        const std::string style = stored_key_ending_in(".css", page);
        EXPECT_TRUE(std::regex_match(script, std::regex("/assets/" + page + "-[A-Za-z0-9_-]{8}\\.js"))) << script;
        EXPECT_TRUE(std::regex_match(style, std::regex("/assets/" + page + "-[A-Za-z0-9_-]{8}\\.css"))) << style;

        const std::string document = serve_stored_asset(stored(), test_policy(), "/" + page + ".html").body;
        // The document has to name the script by its exact table key. Any other name would be
        // answered with the fallback document instead of code.
        EXPECT_THAT(document, ::testing::HasSubstr("<script type=\"module\" crossorigin src=\"" + script + "\">"));
        EXPECT_THAT(document, ::testing::HasSubstr("<link rel=\"stylesheet\" crossorigin href=\"" + style + "\""));
        EXPECT_THAT(document, ::testing::Not(::testing::HasSubstr("<script>"))) << "the page has no inline script";
    }
}

TEST(StoredPage, TheErrorPageMayOnlySendTheUserBackToTheService) {
    const std::string script =
        serve_stored_asset(stored(), test_policy(), stored_key_ending_in(".js", "error")).body;
    // The expected text is made from config::ServiceOrigin, so a page built for another origin
    // than the program's fails here. The next check catches a page whose placeholder was not
    // filled in at all.
    EXPECT_THAT(script, ::testing::HasSubstr("const SERVICE_ORIGIN = \"" + std::string(config::ServiceOrigin) + "\";"));
    EXPECT_THAT(script, ::testing::Not(::testing::HasSubstr("{{selvaro-service-origin}}")));
}

// A reason word without its own words on the page would be told as "other".
TEST(StoredPage, TheErrorPageHasItsOwnWordsForEveryFailureItIsShownFor) {
    const std::string script =
        serve_stored_asset(stored(), test_policy(), stored_key_ending_in(".js", "error")).body;
    // The list is written by hand, so a new LoadFailure value is only checked once it is added
    // here.
    for (const auto failure :
         {shell::LoadFailure::ConnectionRefused, shell::LoadFailure::ConnectionReset,
          shell::LoadFailure::NameNotResolved, shell::LoadFailure::TimedOut, shell::LoadFailure::Offline,
          shell::LoadFailure::CertificateNotTrusted, shell::LoadFailure::ProxyUnreachable,
          shell::LoadFailure::ProxyCannotReachService, shell::LoadFailure::ProxySignInFailed,
          shell::LoadFailure::Other, shell::LoadFailure::ContentProcessLost}) {
        const std::string word(shell::failure_code(failure));
        // Looks for the word as an object key, quoted or not, whose value is an array. The
        // character required before it keeps a word from matching the tail of a longer one, such
        // as "other" in "another".
        EXPECT_TRUE(std::regex_search(script, std::regex("[\\s{,]\"?" + word + "\"?: \\[")))
            << "no message for " << word;
    }
}

TEST(StoredPage, EveryStoredFileIsServedAsBuilt) {
    for (const auto& [key, asset] : stored().table) {
        SCOPED_TRACE(key);
        const AssetResponse response = serve_stored_asset(stored(), test_policy(), key);
        EXPECT_EQ(response.status, 200);
        // HTML goes through nonce and UTF-8 replacement when served, so the documents match only
        // as long as they hold no placeholders and no invalid bytes.
        EXPECT_EQ(response.body, read_dist_file(key));
    }
}

TEST(StoredPage, ScriptAndStyleSheetGoOutWithTheirTypeAndNoPolicy) {
    const struct {
        std::string key;
        std::string content_type;
    } cases[] = {{stored_key_ending_in(".js"), "text/javascript"}, {stored_key_ending_in(".css"), "text/css"}};
    for (const auto& [key, content_type] : cases) {
        SCOPED_TRACE(key);
        const AssetResponse response = serve_stored_asset(stored(), test_policy(), key);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, content_type);
        EXPECT_EQ(response.content_security_policy, std::nullopt);
    }
}

// A path that names no entry is answered with status 200 and /index.html, not with 404. In
// "/?q=/assets/x.js" the file name is part of the query and plays no role in the choice.
TEST(StoredPage, DocumentAnswersTheRootAndEveryPathOutsideTheTable) {
    const std::string document = read_dist_file("/index.html");
    for (const std::string_view request : {""sv, "/"sv, "/index.html"sv, "index.html"sv, "/index"sv,
                                           "/index.html?lang=ko#top"sv, "/?q=/assets/x.js"sv, "/#/settings"sv,
                                           "/index.html/"sv, "/nowhere"sv, "/deep/er/path"sv, "/assets"sv}) {
        SCOPED_TRACE(request);
        const AssetResponse response = serve_stored_asset(stored(), test_policy(), request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.content_type, "text/html");
        EXPECT_TRUE(response.content_security_policy.has_value());
        EXPECT_EQ(response.body, document);
    }
}

// Paths are matched against table keys, and none of these matches one after decoding, so they all
// end at the fallback document, however they climb, escape or repeat separators.
TEST(StoredPage, HostilePathsOnlyEverSelectTableEntries) {
    const std::string document = read_dist_file("/index.html");
    const std::string requests[] = {
        "/../../etc/passwd",
        "/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
        "/..%5c..%5cwindows%5cwin.ini",
        "/C:/Windows/win.ini",
        "//etc/passwd",
        "file:///etc/passwd",
        "/%00",
        "/index.html%00",
        "/assets%2findex.html%00../../etc/passwd",
        "/index.html\0/../secret"s,
        "/%ff%fe%c0%af",
        "/%",
        "/%%%",
        "/" + std::string(100'000, 'a'),
        "/" + std::string(50'000, '/') + "index.html",
    };
    for (const std::string& request : requests) {
        // Cut to 80 characters because one request is 100001 bytes long and would flood the
        // failure output.
        SCOPED_TRACE(request.substr(0, 80));
        const AssetResponse response = serve_stored_asset(stored(), test_policy(), request);
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.content_security_policy.has_value());
        EXPECT_EQ(response.body, document);
    }
}

TEST(StoredPage, DocumentPolicyIsTheConfiguredOneWithTheScriptDigestsAppended) {
    std::string digest;
    // Joins the digests in their stored order, which is the order the header has to list them in.
    for (const auto& script : stored().digests.script_digests) digest += (digest.empty() ? "" : " ") + script;
    const AssetResponse response = serve_stored_asset(stored(), test_policy(), "/");
    ASSERT_TRUE(response.content_security_policy.has_value());
    const std::map<std::string, std::string> directives = directives_of(*response.content_security_policy);

    // Whole maps are compared, so a directive gained or lost fails the test as well as a changed
    // value. The order of the directives is not compared, since both maps sort by name.
    const std::map<std::string, std::string> expected = {
        {"base-uri", "'self'"},
        {"connect-src", "'self' " + kOrigins},
        {"default-src", "'self' " + kOrigins},
        {"font-src", "'self' data: https:"},
        {"form-action", "'self' " + kOrigins},
        {"frame-ancestors", "'none'"},
        {"frame-src", "'self' " + kOrigins},
        {"img-src", "'self' data: blob: https:"},
        {"media-src", "'self' https:"},
        {"object-src", "'none'"},
        {"script-src", "'self' 'unsafe-inline' " + kOrigins + " " + digest},
        {"style-src", "'self' 'unsafe-inline' " + kOrigins},
        {"worker-src", "'self' blob:"},
    };
    EXPECT_EQ(directives, expected);
}

TEST(StoredPage, ScriptDigestsAreTheSha256OfTheServedScripts) {
    // Checks the helper against the well-known digest of "abc" first, so that a slip in it is not
    // taken for a wrong stored digest.
    ASSERT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    std::vector<std::string> expected;
    for (const auto& [key, asset] : stored().table) {  // in the order of the keys
        if (!key.ends_with(".js")) continue;
        const std::string script = serve_stored_asset(stored(), test_policy(), key).body;
        expected.push_back("'sha256-" + base64(sha256(script)) + "'");
        // Two quotes, the seven characters of "sha256-" and 44 of Base64 make 53.
        EXPECT_EQ(expected.back().size(), 53u);
    }
    EXPECT_EQ(stored().digests.script_digests, expected);
    EXPECT_THAT(expected, SizeIs(2));
    EXPECT_THAT(stored().digests.style_digests, IsEmpty());
    ASSERT_THAT(stored().digests.inline_script_digests, SizeIs(2));
    // at() throws when the key is missing, so each document needs an entry even when its list is
    // empty.
    EXPECT_THAT(stored().digests.inline_script_digests.at("/index.html"), IsEmpty());
    EXPECT_THAT(stored().digests.inline_script_digests.at("/error.html"), IsEmpty());
}

// ---- request paths against a small table ---------------------------------------

TEST(AssetServer, RequestPathsSelectKeysAsDecoded) {
    FixtureAssets fixture;
    // Keys are written the way a path reads after decoding. "\xEF\xBF\xBD" is U+FFFD, and having
    // one key with one and another with two of them shows how many replacements a run of invalid
    // bytes turned into.
    fixture.add("/index.html", "home")
        .add("/docs.html", "docs")
        .add("/guide/index.html", "guide")
        .add("/caf\xC3\xA9.css", "cafe")
        .add("/\xEF\xBF\xBD.js", "one replacement")
        .add("/\xEF\xBF\xBD\xEF\xBF\xBD.js", "two replacements")
        .add("/100%zz.css", "literal percent")
        .add("/5%4g%.css", "partial escapes")
        .add("/a b.js", "space")
        .add("/etc/passwd", "a table entry, not a file");

    // Rows go from the request to the body that identifies the chosen entry. "/guide//" loses one
    // slash and becomes "/guide/", which matches no key with or without a suffix, so it falls back
    // to "home". "/100%25zz.css" becomes "/100%zz.css" and is not decoded a second time.
    const struct {
        std::string request;
        std::string body;
        std::string content_type;
    } cases[] = {
        {"/docs", "docs", "text/html"},                       // key + ".html"
        {"/docs/", "docs", "text/html"},                      // one trailing "/" goes
        {"docs", "docs", "text/html"},                        // no leading "/"
        {"/docs#intro", "docs", "text/html"},                 // fragment and query cut
        {"/docs?from=/guide#x?y", "docs", "text/html"},
        {"/guide", "guide", "text/html"},                     // key + "/index.html"
        {"/guide/", "guide", "text/html"},
        {"/guide//", "home", "text/html"},                    // only one trailing "/" goes
        {"/caf%C3%A9.css", "cafe", "text/css"},
        {"/caf%c3%a9.css?v=2#x", "cafe", "text/css"},
        {"/caf%C3%A9.css/", "cafe", "text/css"},
        {"/%FF.js", "one replacement", "text/javascript"},     // byte that never starts UTF-8
        {"/%E2%82.js", "one replacement", "text/javascript"},  // truncated sequence: one U+FFFD
        {"/%C0%AF.js", "two replacements", "text/javascript"}, // overlong "/": one each, and no "/"
        {"/%ED%A0.js", "two replacements", "text/javascript"}, // surrogate half
        {"/100%zz.css", "literal percent", "text/css"},        // malformed escape kept
        {"/100%25zz.css", "literal percent", "text/css"},
        {"/5%4g%.css", "partial escapes", "text/css"},
        {"/a%20b.js", "space", "text/javascript"},
        {"/etc/passwd", "a table entry, not a file", "application/octet-stream"},
        {"/../etc/passwd", "home", "text/html"},
        {"/%2e%2e/etc/passwd", "home", "text/html"},
        {"/missing.css", "home", "text/css"},                   // the request's extension decides
    };
    for (const auto& [request, body, content_type] : cases) {
        SCOPED_TRACE(request);
        const AssetResponse response = serve_stored_asset(fixture.assets(), test_policy(), request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, body);
        EXPECT_EQ(response.content_type, content_type);
    }
}

// What counts is the entry that is served, not the name asked for: "/missing.js" falls back to
// /index.html and so gets the policy, while the stored "/app.js" does not.
TEST(AssetServer, PolicyGoesOnlyWithHtmlDocuments) {
    FixtureAssets fixture;
    fixture.add("/index.html", "home").add("/page.html", "page").add("/app.js", "code").add("/notes.txt", "notes");
    const struct {
        std::string request;
        bool with_policy;
    } cases[] = {{"/", true}, {"/page", true}, {"/missing.js", true}, {"/app.js", false}, {"/notes.txt", false}};
    for (const auto& [request, with_policy] : cases) {
        SCOPED_TRACE(request);
        EXPECT_EQ(serve_stored_asset(fixture.assets(), test_policy(), request).content_security_policy.has_value(),
                  with_policy);
    }
    EXPECT_EQ(serve_stored_asset(fixture.assets(), {}, "/").content_security_policy, std::nullopt)
        << "no configured policy, no header";
}

TEST(AssetServer, HtmlIsSentAsValidUtf8AndOtherFilesByteForByte) {
    FixtureAssets fixture;
    // The literals are split because a hex escape takes in every hex digit that follows: "\xFFb"
    // would be read as one escape that is too large for a char.
    fixture.add("/index.html", "a\xFF" "b\xE2\x82" "c\xC3\xA9").add("/data.js", "a\xFF" "b\xE2\x82");
    // The lone 0xFF and the unfinished sequence E2 82 become one U+FFFD each, while the complete
    // C3 A9 stays.
    EXPECT_EQ(serve_stored_asset(fixture.assets(), test_policy(), "/").body,
              "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xC3\xA9");
    EXPECT_EQ(serve_stored_asset(fixture.assets(), test_policy(), "/data.js").body, "a\xFF" "b\xE2\x82");
}

TEST(AssetServer, LargeStoredFilesDecompressWhole) {
    std::string large;
    // Counting upwards keeps the content from repeating, so a lost or swapped stretch would show.
    // The text just passes 300000 bytes and takes five stored blocks, since four hold only 262080.
    for (int i = 0; large.size() < 300'000; ++i) large += std::to_string(i) + ",";
    FixtureAssets fixture;
    fixture.add("/index.html", "home").add("/big.js", large);
    EXPECT_EQ(serve_stored_asset(fixture.assets(), test_policy(), "/big.js").body, large);
}

TEST(AssetServer, AnswersStatus500WhenNothingCanBeServed) {
    std::vector<std::uint8_t> truncated = brotli_stored("<p>home</p>");
    // Drops the byte with the closing bits: 3 header bytes, 11 of content and 1 at the end leave
    // 14 of 15. All the content is still there, but the stream never says it is finished.
    truncated.pop_back();
    std::vector<std::uint8_t> trailing = brotli_stored("<p>home</p>");
    trailing.push_back(0);

    FixtureAssets without_document;
    without_document.add("/app.js", "code");
    FixtureAssets garbage, cut_short, with_trailing_bytes;
    const StoredAssets empty;
    garbage.add_bytes("/index.html", {0xFF, 0xFF, 0xFF, 0xFF});
    cut_short.add_bytes("/index.html", truncated);
    with_trailing_bytes.add_bytes("/index.html", trailing);

    const struct {
        const char* name;
        // A reference, so the fixtures and the empty table are declared before the rows and
        // outlive them.
        const StoredAssets& assets;
        std::string request;
    } cases[] = {
        {"no entry document", without_document.assets(), "/"},
        {"no entry document", without_document.assets(), "/nowhere"},
        {"no entry document", without_document.assets(), "/index.html"},
        {"corrupt stream", garbage.assets(), "/"},
        {"truncated stream", cut_short.assets(), "/"},
        {"bytes after the stream", with_trailing_bytes.assets(), "/"},
        {"empty table", empty, "/"},
    };
    for (const auto& [name, assets, request] : cases) {
        SCOPED_TRACE(std::string(name) + " " + request);
        const AssetResponse response = serve_stored_asset(assets, test_policy(), request);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.content_security_policy, std::nullopt);
        // The body stays empty even for the truncated stream, whose content could have been
        // decoded before the end was missed.
        EXPECT_THAT(response.body, IsEmpty());
    }
    // A missing entry document only affects requests that need it; a stored file is still served.
    EXPECT_EQ(serve_stored_asset(without_document.assets(), test_policy(), "/app.js").status, 200);
}

// ---- the policy header ----------------------------------------------------------

constexpr std::string_view kScriptNonce = ScriptNoncePlaceholder;
constexpr std::string_view kStyleNonce = StyleNoncePlaceholder;

// Makes one empty element for each placeholder, in the order given, so the nonces read back later
// line up with the list. Anything other than the script placeholder becomes a style element.
std::string document_with(std::initializer_list<std::string_view> placeholders) {
    std::string document = "<!doctype html>";
    for (std::string_view placeholder : placeholders)
        document += (placeholder == kScriptNonce ? "<script nonce=\""s : "<style nonce=\""s) +
                    std::string(placeholder) + "\"></" + (placeholder == kScriptNonce ? "script>" : "style>");
    return document;
}

TEST(PolicyHeader, EachPlaceholderGetsItsOwnNonceListedInOrder) {
    const AssetPolicyDigests digests{.script_digests = {"'sha256-S='"}, .style_digests = {"'sha256-T='"}};
    // Alternates the two kinds, so nonces 0, 2 and 4 belong to scripts and 1 and 3 to styles. A
    // header that mixed up the kinds or sorted the nonces would not match below.
    const std::string document = document_with({kScriptNonce, kStyleNonce, kScriptNonce, kStyleNonce, kScriptNonce});

    const PolicyHeader first = policy_header_for(test_policy(), digests, document, "/index.html");
    EXPECT_THAT(first.document, ::testing::Not(::testing::HasSubstr("{{")));
    const std::vector<std::string> nonces = nonces_in(first.document);
    ASSERT_THAT(nonces, SizeIs(5));
    for (const std::string& nonce : nonces) EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9]+"))) << nonce;
    EXPECT_EQ(std::set<std::string>(nonces.begin(), nonces.end()).size(), 5u) << "a nonce was reused";

    const std::map<std::string, std::string> directives = directives_of(first.value);
    // Within a directive the configured sources come first, then the nonces in document order,
    // then the digests.
    EXPECT_EQ(directives.at("script-src"), "'self' 'unsafe-inline' " + kOrigins + " 'nonce-" + nonces[0] +
                                               "' 'nonce-" + nonces[2] + "' 'nonce-" + nonces[4] + "' 'sha256-S='");
    EXPECT_EQ(directives.at("style-src"),
              "'self' 'unsafe-inline' " + kOrigins + " 'nonce-" + nonces[1] + "' 'nonce-" + nonces[3] + "' 'sha256-T='");
    // Nonces and digests extend existing directives; none is added to the thirteen configured ones
    // or lost.
    EXPECT_EQ(directives.size(), 13u);

    // The same input again has to give new nonces, as a nonce that repeats could be predicted from
    // an earlier response.
    const PolicyHeader second = policy_header_for(test_policy(), digests, document, "/index.html");
    for (const std::string& nonce : nonces_in(second.document))
        EXPECT_THAT(nonces, ::testing::Not(::testing::Contains(nonce))) << "nonce repeated across responses";
}

TEST(PolicyHeader, ServedDocumentsGetFreshNoncesEveryTime) {
    FixtureAssets fixture;
    fixture.add("/index.html", document_with({kScriptNonce}));
    const AssetResponse first = serve_stored_asset(fixture.assets(), test_policy(), "/");
    const AssetResponse second = serve_stored_asset(fixture.assets(), test_policy(), "/");
    ASSERT_THAT(nonces_in(first.body), SizeIs(1));
    ASSERT_THAT(nonces_in(second.body), SizeIs(1));
    EXPECT_NE(nonces_in(first.body), nonces_in(second.body));
    // Header and document of one response have to carry the same nonce, or the browser would not
    // accept the script by it. Checking both responses catches one of the two being reused.
    EXPECT_THAT(*first.content_security_policy, ::testing::HasSubstr("'nonce-" + nonces_in(first.body)[0] + "'"));
    EXPECT_THAT(*second.content_security_policy, ::testing::HasSubstr("'nonce-" + nonces_in(second.body)[0] + "'"));
}

// When a nonce is added, 'self' is appended unless the sources already have it, and runs of spaces
// shrink to one. A missing style-src starts out empty and becomes 'self' and the nonce.
TEST(PolicyHeader, StyleNonceCompletesStyleSrc) {
    const struct {
        const char* name;
        std::optional<std::string> configured;  // style-src as configured; nullopt: missing
        std::string expected_prefix;            // before the nonce
    } cases[] = {
        {"configured with 'self'", "'self' 'unsafe-inline' https://cdn.test", "'self' 'unsafe-inline' https://cdn.test"},
        {"configured without 'self'", "https://cdn.test", "https://cdn.test 'self'"},
        {"extra spaces", " https://cdn.test  'self' ", "https://cdn.test 'self'"},
        {"missing", std::nullopt, "'self'"},
    };
    for (const auto& [name, configured, expected_prefix] : cases) {
        SCOPED_TRACE(name);
        ContentSecurityPolicy policy = {{"default-src", "'self'"}, {"script-src", "https://js.test"}};
        // Assigned only when there is a value, because operator[] would otherwise create an empty
        // style-src and the "missing" row would test something else.
        if (configured) policy["style-src"] = *configured;
        const PolicyHeader header = policy_header_for(policy, {}, document_with({kStyleNonce}), "/index.html");
        const std::vector<std::string> nonces = nonces_in(header.document);
        ASSERT_THAT(nonces, SizeIs(1));
        const std::map<std::string, std::string> directives = directives_of(header.value);
        EXPECT_EQ(directives.at("style-src"), expected_prefix + " 'nonce-" + nonces[0] + "'");
        EXPECT_EQ(directives.at("script-src"), "https://js.test") << "no script nonce or digest: left as configured";
        EXPECT_EQ(directives.at("default-src"), "'self'");
    }
}

TEST(PolicyHeader, DocumentsGetTheirOwnInlineScriptDigestsAfterTheSharedOnes) {
    const AssetPolicyDigests digests{
        .script_digests = {"'sha256-shared='"},
        .style_digests = {},
        .inline_script_digests = {{"/a.html", {"'sha256-a1='", "'sha256-a2='"}}, {"/b.html", {}}},
    };
    const ContentSecurityPolicy policy = {{"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
    // "/b.html" has an empty list and "/c.html" has no entry at all; both have to end up with the
    // shared digest alone.
    const struct {
        std::string key;
        std::string script_src;
    } cases[] = {
        {"/a.html", "'self' 'sha256-shared=' 'sha256-a1=' 'sha256-a2='"},
        {"/b.html", "'self' 'sha256-shared='"},
        {"/c.html", "'self' 'sha256-shared='"},
    };
    for (const auto& [key, script_src] : cases) {
        SCOPED_TRACE(key);
        const PolicyHeader header = policy_header_for(policy, digests, "<p>no placeholders</p>", key);
        // Compares the raw header, which also fixes its form: directives in name order, joined by
        // "; ", with nothing after the last one.
        EXPECT_EQ(header.value, "script-src " + script_src + "; style-src 'self' 'unsafe-inline'");
        EXPECT_EQ(header.document, "<p>no placeholders</p>");
    }
}

TEST(PolicyHeader, WithoutNoncesOrDigestsThePolicyGoesOutAsConfigured) {
    // script-src lacks 'self' here on purpose of the check below: with nothing to append, it is
    // not completed the way style-src is when a nonce is added.
    const ContentSecurityPolicy policy = {{"img-src", "data:"}, {"script-src", "https://js.test"}};
    const PolicyHeader header = policy_header_for(policy, {}, "<p>plain</p>", "/index.html");
    EXPECT_EQ(header.value, "img-src data:; script-src https://js.test");
}

}  // namespace
}  // namespace selvaro::shell
