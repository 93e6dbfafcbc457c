// What counts as the program's own origin, and the complete answer to a request made to it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "shell/own_origin.h"

namespace selvaro::shell {
namespace {

constexpr OwnOrigin Scheme{.scheme = "selvaro", .host = "localhost"};
constexpr OwnOrigin Host{.scheme = "http", .host = "selvaro.localhost"};

struct OriginCase {
    OwnOrigin origin;
    const char* url;
    std::optional<std::string> request_path;  // nothing: not the own origin
};

class OwnOriginUrls : public ::testing::TestWithParam<OriginCase> {};

TEST_P(OwnOriginUrls, AreExactlyThoseOfTheOwnHost) {
    const auto& expected = GetParam();
    EXPECT_EQ(own_origin_request_path(expected.origin, expected.url), expected.request_path);
    EXPECT_EQ(is_own_origin(expected.origin, expected.url), expected.request_path.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OwnOriginUrls,
    ::testing::Values(OriginCase{Host, "http://selvaro.localhost", "/"},
                      OriginCase{Host, "http://selvaro.localhost/", "/"},
                      OriginCase{Host, "HTTP://selvaro.localhost/a", "/a"},
                      OriginCase{Host, "http://selvaro.localhost/a/b.css#top", "/a/b.css"},
                      OriginCase{Host, "http://selvaro.localhost?x=1", "/?x=1"},
                      OriginCase{Host, "http://selvaro.localhost/%2e%2e/x?q=%20", "/%2e%2e/x?q=%20"},
                      OriginCase{Host, "https://selvaro.localhost/", std::nullopt},
                      OriginCase{Host, "http://selvaro.localhost.evil.example/", std::nullopt},
                      OriginCase{Host, "http://selvaro.localhost:80/", std::nullopt},
                      OriginCase{Host, "http://user@selvaro.localhost/", std::nullopt},
                      OriginCase{Host, "http://evil.example/http://selvaro.localhost/", std::nullopt},
                      OriginCase{Host, "selvaro://localhost/", std::nullopt},
                      OriginCase{Scheme, "selvaro://localhost/index.html", "/index.html"},
                      OriginCase{Scheme, "selvaro://localhost", "/"},
                      OriginCase{Scheme, "selvaro://localhost:1/", std::nullopt},
                      OriginCase{Scheme, "selvaro://localhostx/", std::nullopt},
                      OriginCase{Scheme, "selvaro://other/", std::nullopt},
                      OriginCase{Scheme, "selvaro:/localhost/", std::nullopt},
                      OriginCase{Scheme, "", std::nullopt},
                      OriginCase{Scheme, "http://selvaro.localhost/", std::nullopt}));

TEST(OwnOriginAnswer, CarriesStatusReasonHeadersAndBody) {
    std::string asked;
    const auto answer = answer_own_origin_request(Scheme, "selvaro://localhost/index.html?x#f", [&](auto path) {
        asked = path;
        return AssetResponse{.content_type = "text/html", .content_security_policy = "default-src 'self'", .body = "<p>"};
    });
    EXPECT_EQ(asked, "/index.html?x");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.reason, "OK");
    EXPECT_THAT(answer.headers, ::testing::ElementsAre(std::pair<std::string, std::string>{"Content-Type", "text/html"},
                                                       std::pair<std::string, std::string>{
                                                           "Content-Security-Policy", "default-src 'self'"}));
    EXPECT_EQ(answer.body, "<p>");
}

TEST(OwnOriginAnswer, RefusesOtherAddressesAndSurvivesAFailingServer) {
    bool asked = false;
    const auto elsewhere = answer_own_origin_request(Scheme, "selvaro://other/", [&](auto) {
        asked = true;
        return AssetResponse{};
    });
    EXPECT_FALSE(asked) << "another host never reaches the asset server";
    EXPECT_EQ(elsewhere.status, 404);
    EXPECT_EQ(elsewhere.reason, "Not Found");
    EXPECT_EQ(*elsewhere.header("Content-Type"), "text/plain");

    const auto failing = answer_own_origin_request(Scheme, "selvaro://localhost/", [](auto) -> AssetResponse {
        throw std::runtime_error("corrupt table");
    });
    EXPECT_EQ(failing.status, 500);
    EXPECT_EQ(failing.reason, "Internal Server Error");
    EXPECT_EQ(answer_own_origin_request(Scheme, "selvaro://localhost/", nullptr).status, 500);
}

TEST(OwnOriginAnswer, AHeaderValueCannotAddAHeader) {
    const auto answer = answer_own_origin_request(Scheme, "selvaro://localhost/", [](auto) {
        return AssetResponse{.content_type = "text/html", .content_security_policy = "default-src 'self'\r\nX-Evil: 1"};
    });
    EXPECT_EQ(answer.headers.size(), 2u);
    EXPECT_EQ(*answer.header("Content-Security-Policy"), "default-src 'self'  X-Evil: 1");
}

}  // namespace
}  // namespace selvaro::shell
