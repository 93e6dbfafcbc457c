// The installer's shortcut id: written into a link's property store, other
// content kept, an earlier id replaced, broken files refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "shell_link.h"

namespace selvaro::packaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

std::uint32_t at32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

Bytes utf16(std::u16string_view text) {
    Bytes out;
    for (char16_t c : text) out.insert(out.end(), {std::uint8_t(c), std::uint8_t(c >> 8)});
    return out;
}

std::size_t count(const Bytes& haystack, const Bytes& needle) {
    std::size_t found = 0;
    for (auto it = haystack.begin(); (it = std::search(it, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++it)
        ++found;
    return found;
}

// A link as the shell writes one: header, a name and an icon location in
// UTF-16, one extra data block of another kind, the terminal block.
Bytes sample_link() {
    Bytes link;
    put32(link, 0x4C);
    link.resize(76, 0);
    const std::uint32_t flags = 0x4 | 0x40 | 0x80;
    for (int i = 0; i < 4; ++i) link[20 + i] = std::uint8_t(flags >> (8 * i));
    for (std::u16string_view text : {u"AI Selvaro", u"C:\\Programs\\ai-selvaro.exe"}) {
        link.insert(link.end(), {std::uint8_t(text.size()), 0});
        const Bytes chars = utf16(text);
        link.insert(link.end(), chars.begin(), chars.end());
    }
    put32(link, 16);
    put32(link, 0xA0000003);  // another block, kept as it is
    put32(link, 0x11223344);
    put32(link, 0x55667788);
    put32(link, 0);
    return link;
}

// The extra data blocks of a link written by with_app_user_model_id, as (signature, size).
std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks(const Bytes& link, std::size_t start) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    std::size_t at = start;
    while (at32(link, at) >= 4) {
        found.emplace_back(at32(link, at + 4), at32(link, at));
        at += at32(link, at);
    }
    EXPECT_EQ(at + 4, link.size()) << "the terminal block ends the file";
    return found;
}

constexpr std::size_t ExtraDataStart = 76 + 2 + 20 + 2 + 52;

TEST(ShellLink, AddsThePropertyStoreAndKeepsEverythingElse) {
    const Bytes original = sample_link();
    const auto changed = with_app_user_model_id(original, u"kr.norvale.quorvin");
    ASSERT_TRUE(changed) << changed.error().message;
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + ExtraDataStart + 16, changed->begin()));
    const auto found = blocks(*changed, ExtraDataStart);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::make_pair(0xA0000003u, 16u));
    EXPECT_EQ(found[1].first, 0xA0000009u);
    Bytes id = utf16(u"kr.norvale.quorvin");
    id.insert(id.end(), {0, 0});
    EXPECT_EQ(count(*changed, id), 1u);
    // Storage: size, "1SPS", the application user model format id; then the value: size, id 5.
    const std::size_t storage = ExtraDataStart + 16 + 8;
    EXPECT_EQ(at32(*changed, storage + 4), 0x53505331u);
    EXPECT_EQ(at32(*changed, storage + 8), 0x9F4C2855u);
    EXPECT_EQ(at32(*changed, storage + 24 + 4), 5u);
    EXPECT_EQ(at32(*changed, storage + 24 + 9), 0x1Fu);  // VT_LPWSTR
    EXPECT_EQ(at32(*changed, storage + 24 + 13), 19u);   // characters with the final NUL
}

TEST(ShellLink, ReplacesAnEarlierIdInPlace) {
    const auto first = with_app_user_model_id(sample_link(), u"old.identifier.value");
    ASSERT_TRUE(first);
    const auto second = with_app_user_model_id(*first, u"kr.norvale.quorvin");
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(count(*second, utf16(u"old.identifier")), 0u);
    EXPECT_EQ(count(*second, utf16(u"kr.norvale.quorvin")), 1u);
    EXPECT_EQ(blocks(*second, ExtraDataStart).size(), 2u);
    const auto again = with_app_user_model_id(*second, u"kr.norvale.quorvin");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *second);
}

TEST(ShellLink, RefusesWhatIsNotAWholeLink) {
    Bytes cut = sample_link();
    cut.resize(ExtraDataStart + 10);  // inside the other block
    Bytes not_a_link(200, 0);
    Bytes bad_block = sample_link();
    bad_block[ExtraDataStart] = 0xFF;  // a block larger than the file
    for (const Bytes& bytes : {cut, not_a_link, bad_block, Bytes{}})
        EXPECT_FALSE(with_app_user_model_id(bytes, u"kr.norvale.quorvin"));
}

}  // namespace
}  // namespace selvaro::packaging
