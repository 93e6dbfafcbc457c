#pragma once

#include "selvaro/permissions.h"

namespace selvaro::config {

// The page permission table resolved at build time from the permission
// catalogues and the capability declarations under src/config/.
const shell::PagePermissionTable& page_permission_table();

}  // namespace selvaro::config
