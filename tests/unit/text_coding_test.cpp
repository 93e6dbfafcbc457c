// Text from outside the program: UTF-8 repair and percent-coding, one table each.

#include <string>

#include <gtest/gtest.h>

#include "shell/text_coding.h"

namespace selvaro::shell {
namespace {

// Checks the repair of UTF-8 and percent-coding against tables of input and expected output. Both
// suites share one row type: the repair is checked one way, percent-coding there and back.
// Malformed escapes have their own test, as they have no way back.
constexpr const char* Replacement = "\xEF\xBF\xBD";

// The name becomes part of the test's name, so it must be unique in its suite and made of letters
// and digits.
struct Coding {
    const char* name;
    std::string in;
    std::string out;
};

class Utf8Repair : public ::testing::TestWithParam<Coding> {};

TEST_P(Utf8Repair, KeepsValidTextAndReplacesEachMaximalIllFormedPart) {
    EXPECT_EQ(to_valid_utf8(GetParam().in), GetParam().out);
}

// EB B2 is a sound beginning of a three-byte sequence, so it gives one replacement; C0 can begin
// none, so C0 AF gives two.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8Repair,
    ::testing::Values(
        Coding{"Empty", "", ""},
        Coding{"AsciiAndKorean", "a/법령 개정.pdf", "a/법령 개정.pdf"},
        Coding{"FourByteSequence", "\xF0\x9F\x93\x84", "\xF0\x9F\x93\x84"},
        Coding{"LoneContinuation", "a\x80z", std::string("a") + Replacement + "z"},
        Coding{"OverlongSlash", "\xC0\xAF", std::string(Replacement) + Replacement},
        Coding{"Surrogate", "\xED\xA0\x80", std::string(Replacement) + Replacement + Replacement},
        Coding{"AboveTheLastCodePoint", "\xF4\x90\x80\x80",
               std::string(Replacement) + Replacement + Replacement + Replacement},
        Coding{"TruncatedIsOnePart", "\xEB\xB2", Replacement},
        Coding{"TruncatedBeforeAscii", "\xEB\xB2|x", std::string(Replacement) + "|x"},
        Coding{"Latin1Byte", "caf\xE9", std::string("caf") + Replacement}),
    [](const auto& info) { return std::string(info.param.name); });

class PercentCoding : public ::testing::TestWithParam<Coding> {};

// Decoding has to return the input, so each output is the exact form the encoder writes, with
// upper-case digits.
TEST_P(PercentCoding, EncodesAllButUnreservedAndDecodesBack) {
    EXPECT_EQ(percent_encode(GetParam().in), GetParam().out);
    EXPECT_EQ(percent_decode(GetParam().out), GetParam().in);
}

// The explicit length 3 keeps the text behind the NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, PercentCoding,
    ::testing::Values(Coding{"Unreserved", "Az09-._~", "Az09-._~"},
                      Coding{"QueryCharacters", "http://h/p?a=1&b=2#f", "http%3A%2F%2Fh%2Fp%3Fa%3D1%26b%3D2%23f"},
                      Coding{"Korean", "법", "%EB%B2%95"},
                      Coding{"SpaceAndPercent", "100 %", "100%20%25"},
                      Coding{"Nul", std::string("a\0b", 3), "a%00b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PercentDecoding, AMalformedEscapeStaysAsItIs) {
    EXPECT_EQ(percent_decode("100%zz"), "100%zz");
    EXPECT_EQ(percent_decode("%4"), "%4");
    EXPECT_EQ(percent_decode("%"), "%");
    // Either case of hex digit is read: 4A is J.
    EXPECT_EQ(percent_decode("%4a%4A"), "JJ");
}

}  // namespace
}  // namespace selvaro::shell
