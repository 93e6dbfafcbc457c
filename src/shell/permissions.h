#pragma once

namespace selvaro::shell {

// The compiled page permission table; filled in with the page permissions work.
struct PagePermissionTable;

}  // namespace selvaro::shell
