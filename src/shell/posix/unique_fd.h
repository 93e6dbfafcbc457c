#pragma once

// A file descriptor with its owner.

#include <unistd.h>

#include "shell/owned.h"

namespace selvaro::shell::posix {

inline void close_fd(int fd) { ::close(fd); }
using UniqueFd = OwnedId<int, close_fd, -1>;

}  // namespace selvaro::shell::posix
