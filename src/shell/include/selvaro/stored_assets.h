#pragma once

// The files of the program's own page, stored inside the program, and the
// digests its content security policy needs for them. Built from web/ when the
// program is built; read-only for the whole run.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace selvaro::shell {

// One stored file: its bytes compressed with Brotli. The bytes live in static
// storage for the whole run.
struct StoredAsset {
    std::span<const std::uint8_t> compressed;
};

// Asset key (a path that begins with "/", such as "/index.html") -> stored file.
using StoredAssetTable = std::map<std::string, StoredAsset, std::less<>>;

// CSP hash sources ("'sha256-...'") added to the policy of served documents.
struct AssetPolicyDigests {
    std::vector<std::string> script_digests;  // for every served document
    std::vector<std::string> style_digests;   // for every served document
    // The digests of each document's own inline scripts, by asset key.
    std::map<std::string, std::vector<std::string>, std::less<>> inline_script_digests;
};

struct StoredAssets {
    StoredAssetTable table;
    AssetPolicyDigests digests;
};

}  // namespace selvaro::shell
