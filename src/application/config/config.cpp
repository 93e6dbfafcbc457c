/*
 * Builds the configuration compiled into the program, in layers: make_identity feeds
 * make_app_config, and make_app_context wraps that record with package data, icon, permissions and
 * assets. The configuration is put together afresh on each call, so a caller that needs only the
 * identity can take the smallest function. The service origin serves both as the main window's
 * address and as a source in the content security policy, which keeps the two in step.
 */
#include "config/config.h"

#include <string>

#include "config/origins.h"
#include "config/page_permissions.h"
#include "config/stored_assets_data.h"
#include "config/version.h"
#include "selvaro/handover.h"

namespace selvaro::config {
namespace {

// "https://host" -> "host"
std::string_view host_of(std::string_view origin) {
    // An input without a scheme is returned whole. The view points into the argument, so it is
    // valid only as long as the caller's text.
    const auto scheme_end = origin.find("://");
    return scheme_end == std::string_view::npos ? origin : origin.substr(scheme_end + 3);
}

}  // namespace

shell::ContentSecurityPolicy make_content_security_policy(std::string_view service_origin,
                                                          std::string_view second_origin) {
    // A wildcard source does not cover the bare host, so both are listed: service host a.test and
    // second host b.test give a.test, *.a.test and b.test. The second origin gets no wildcard of
    // its own.
    const std::string origins = std::string(service_origin) + " https://*." +
                                std::string(host_of(service_origin)) + " " + std::string(second_origin);
    // base-uri, form-action and frame-ancestors do not fall back to default-src, so leaving one
    // out would lift that restriction altogether.
    return {
        {"base-uri", "'self'"},
        {"connect-src", "'self' " + origins},
        {"default-src", "'self' " + origins},
        {"font-src", "'self' data: https:"},
        {"form-action", "'self' " + origins},
        {"frame-ancestors", "'none'"},
        {"frame-src", "'self' " + origins},
        {"img-src", "'self' data: blob: https:"},
        {"media-src", "'self' https:"},
        {"object-src", "'none'"},
        {"script-src", "'self' 'unsafe-inline' " + origins},
        {"style-src", "'self' 'unsafe-inline' " + origins},
        {"worker-src", "'self' blob:"},
    };
}

// answer_command_line passes this identifier to quit_running_copy to name the copy to end.
shell::Identity make_identity() {
    return {.product_name = "AI Selvaro", .version = Version, .identifier = "kr.norvale.quorvin"};
}

shell::AppConfig make_app_config() {
    shell::AppConfig config;
    config.identity = make_identity();
    // The seconds in not_answering follow HandoverAnswerLimit; {proxy} is a placeholder this
    // function leaves unfilled.
    config.texts = {
        .message_title = "AI Selvaro",
        .failed_start = "AI Selvaro를 시작하지 못했습니다.",
        .not_answering = "AI Selvaro가 이미 실행 중이지만 응답하지 않습니다. 잠시 후 다시 시도하거나, 실행 중인 "
                         "AI Selvaro를 종료한 뒤 다시 시작하세요.\n(the running copy of AI Selvaro does not answer: "
                         "no reply to the hand-over within " +
                         std::to_string(shell::HandoverAnswerLimit.count()) + " s)",
        .find_placeholder = "페이지에서 찾기",
        .find_no_match = "없음",
        .find_position = "찾은 위치",
        .find_previous = "이전 결과",
        .find_next = "다음 결과",
        .find_close = "찾기 닫기",
        .proxy_sign_in =
            {
                .title = "프록시 로그인",
                .cancel = "취소",
                .sign_in = "로그인",
                .prompt = "프록시 서버 {proxy}에 로그인해야 서비스에 연결할 수 있습니다.",
                .try_again = "사용자 이름 또는 비밀번호가 맞지 않습니다. 다시 입력해 주세요.",
                .user = "사용자 이름(_U)",
                .password = "비밀번호(_P)",
            },
        .web_view_missing = "이 창을 표시하려면 Microsoft Edge WebView2 런타임이 필요합니다.\n"
                            "런타임을 설치한 뒤 프로그램을 다시 시작하세요.",
        .web_view_not_started = "Microsoft Edge WebView2 런타임을 시작하지 못했습니다.\n프로그램을 다시 시작해 보세요.",
    };
    // Korean and English; a language whose dictionary is not installed is left out.
    config.spelling_languages = {"ko_KR", "en_US"};
    // The label must equal MainWindowLabel for start_hidden to find this entry and turn its
    // visibility off.
    config.windows.push_back(shell::WindowConfig{
        .label = "main",
        .url = std::string(ServiceOrigin) + "/",
        .title = "AI Selvaro",
        .width = 1280.0,
        .height = 800.0,
        .min_width = 1024.0,
        .min_height = 700.0,
        .center = true,
        .drag_drop_enabled = false,
        .zoom_hotkeys_enabled = true,
        .find_in_page = true,
        .placement = shell::WindowPlacement::Remembered,
        .devtools = false,
    });
    config.security.csp = make_content_security_policy(ServiceOrigin, SecondOrigin);
    config.build = {
        .dev_url = "http://localhost:1420/",
        .frontend_dist = "../dist",
        .icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
    };
    return config;
}

shell::AppContext make_app_context() {
    shell::AppContext context;
    context.config = make_app_config();
    // Reads the product name from context.config, so the configuration has to be filled in first.
    context.package = {
        .name = context.config.identity.product_name,
        .version = VersionNumbers,
        .authors = "you",
        .description = "A desktop companion for the AI Selvaro service",
        .package_name = "ai-selvaro",
    };
    context.default_window_icon = default_window_icon();
    // The context keeps plain pointers to the permission table and the assets, so both must
    // outlive it.
    context.permissions = &page_permission_table();
    context.assets = &stored_assets();
    return context;
}

}  // namespace selvaro::config
