// The stored-asset decoder: arbitrary bytes in place of a stored file's
// Brotli stream. The first byte picks how the rest is served: as the entry
// document (odd) or as a style sheet (even). Both paths decode the same way;
// one decode per input keeps the run fast.

#include <cstddef>
#include <cstdint>
#include <span>

#include "config/config.h"
#include "shell/asset_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace selvaro::shell;
    if (size == 0) return 0;
    static const ContentSecurityPolicy policy = selvaro::config::make_app_config().security.csp;
    const bool as_document = (data[0] & 1) != 0;
    const StoredAsset stored{std::span(data + 1, size - 1)};
    StoredAssets assets;
    assets.table.emplace(as_document ? "/index.html" : "/assets/style.css", stored);
    assets.digests.inline_script_digests["/index.html"] = {"'sha256-x'"};
    serve_stored_asset(assets, policy, as_document ? "/" : "/assets/style.css");
    return 0;
}
