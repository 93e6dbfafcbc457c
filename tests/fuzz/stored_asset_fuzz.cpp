// The stored-asset decoder: arbitrary bytes in place of a stored file's
// Brotli stream, served as the entry document and as a style sheet.

#include <cstddef>
#include <cstdint>
#include <span>

#include "config/config.h"
#include "shell/asset_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    static const ContentSecurityPolicy policy = selvaro::config::make_app_config().security.csp;
    StoredAssets assets;
    assets.table.emplace("/index.html", StoredAsset{std::span(data, size)});
    assets.table.emplace("/assets/style.css", StoredAsset{std::span(data, size)});
    assets.digests.inline_script_digests["/index.html"] = {"'sha256-x'"};
    serve_stored_asset(assets, policy, "/");
    serve_stored_asset(assets, policy, "/assets/style.css");
    return 0;
}
