#pragma once

// System-wide shortcuts as the system's hot keys.

#include <memory>
#include <vector>

#include "shell/platform.h"
#include "shell/win32/loop.h"

namespace selvaro::shell::win32 {

// Registers every shortcut, in order, as a hot key of a message-only window of
// the calling (event-loop) thread, without auto-repeat. A combination another
// program holds makes the whole grab fail with "HotKey already registered:
// <shortcut>", after the ones already registered are given back. Presses are
// reported on the loop thread; the release of the key, noticed by a worker
// thread, is queued to it through to_loop. Destroy the grab on the loop thread.
Result<std::unique_ptr<ShortcutGrab>> register_hot_keys(const std::vector<Shortcut>& shortcuts, KeyReporter report,
                                                        LoopRunner to_loop);

}  // namespace selvaro::shell::win32
