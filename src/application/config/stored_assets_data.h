#pragma once

#include "selvaro/stored_assets.h"

namespace selvaro::config {

// The welcome page's files, compressed, with the digests its policy needs.
// Defined by the source that tools/build_web_assets.py generates from web/.
const shell::StoredAssets& stored_assets();

}  // namespace selvaro::config
