#pragma once

// One call of a page command, as the script bridge hands it on: the name as
// the page wrote it, the arguments, who called, and a slot for one answer.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "selvaro/permissions.h"

namespace selvaro::shell {

using Json = nlohmann::json;
using RawBody = std::vector<std::uint8_t>;

class PageCall {
public:
    using Reply = std::function<void(bool ok, const Json& value)>;

    PageCall(std::string command, std::variant<Json, RawBody> arguments, std::string window_label,
             std::string webview_label, PageOrigin origin, Reply reply)
        : command(std::move(command)),
          arguments(std::move(arguments)),
          window_label(std::move(window_label)),
          webview_label(std::move(webview_label)),
          origin(std::move(origin)),
          reply_(std::move(reply)) {}

    const std::string command;
    const std::variant<Json, RawBody> arguments;
    const std::string window_label;
    const std::string webview_label;
    const PageOrigin origin;

    // Each call is answered once; later answers are ignored.
    void resolve(const Json& result) { answer(true, result); }
    void reject(const Json& error) { answer(false, error); }

private:
    void answer(bool ok, const Json& value) {
        if (!reply_) return;
        auto reply = std::move(reply_);
        reply_ = nullptr;
        reply(ok, value);
    }
    Reply reply_;
};

}  // namespace selvaro::shell
