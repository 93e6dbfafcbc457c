#pragma once

namespace selvaro::shell {

// The stored page assets and their policy digests; filled in with the own-origin work.
struct StoredAssets;

}  // namespace selvaro::shell
