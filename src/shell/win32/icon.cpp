#include "shell/win32/icon.h"

#include <cstdint>
#include <vector>

#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

Result<UniqueIcon> icon_from_rgba(const Icon& image) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    if (pixels == 0 || image.rgba.size() != pixels * 4) return fail("the icon image is not width x height RGBA pixels");

    // A top-down 32-bit DIB: the system reads its pixels as BGRA with straight alpha.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    UniqueBitmap colour(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                         nullptr, 0));
    if (!colour || !bits) return fail("cannot make the icon bitmap: " + system_error_text(GetLastError()));
    auto* target = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* rgba = image.rgba.data() + i * 4;
        target[i * 4 + 0] = rgba[2];
        target[i * 4 + 1] = rgba[1];
        target[i * 4 + 2] = rgba[0];
        target[i * 4 + 3] = rgba[3];
    }
    GdiFlush();

    // The mask is ignored where the colour bitmap has alpha, but must exist:
    // all zero, one bit a pixel, rows padded to 16 bits.
    const std::vector<std::uint8_t> mask_bits(((image.width + 15) / 16) * 2 * image.height, 0);
    UniqueBitmap mask(
        CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, mask_bits.data()));
    if (!mask) return fail("cannot make the icon mask: " + system_error_text(GetLastError()));

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour.get();
    info.hbmMask = mask.get();
    UniqueIcon icon(CreateIconIndirect(&info));  // copies both bitmaps
    if (!icon) return fail("cannot make the icon: " + system_error_text(GetLastError()));
    return icon;
}

}  // namespace selvaro::shell::win32
