#pragma once

#include "selvaro/context.h"
#include "selvaro/result.h"
#include "shell/win32/handles.h"

namespace selvaro::shell::win32 {

// An icon with the image's own alpha, from 8-bit RGBA pixels.
Result<UniqueIcon> icon_from_rgba(const Icon& image);

}  // namespace selvaro::shell::win32
