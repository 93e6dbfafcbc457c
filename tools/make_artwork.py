#!/usr/bin/python3
"""Draws the program's artwork and writes every icon file into icons/.

The artwork is one picture: a navy square with rounded, transparent corners
and the syllable 셀 in white, centred. Each size is drawn on its own pixel
grid so the syllable stays readable at 16 and 32 pixels: the rounded square is
supersampled and reduced by area averaging, and the glyph is rasterised by
FreeType at the target size (hinted, so its strokes land on whole pixels),
taller relative to the square the smaller the icon is.

Usage: make_artwork.py [OUTPUT_DIR]    (default: the repository's icons/)
The output is byte for byte the same on every run.
"""

import io
import struct
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

FONT_FILE = Path("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc")  # Debian fonts-noto-cjk
FONT_FAMILY = "Noto Sans CJK KR"
SYLLABLE = "\uc140"  # 셀
NAVY = (0x1E, 0x3A, 0x5F)
WHITE = (0xFF, 0xFF, 0xFF)

CORNER_RADIUS = 50 / 256  # of the side: at 256 px the straight edges start 50 px from each corner
SHAPE_SUPERSAMPLED_SIDE = 4096  # the square is drawn at least this large, then reduced

# Height of the glyph's ink relative to the side, by icon size. Small icons
# get a relatively larger glyph (every pixel of stroke counts there); large
# ones keep a margin of navy around it.
GLYPH_HEIGHT = {16: 14 / 16, 24: 20 / 24, 32: 26 / 32, 48: 36 / 48, 64: 46 / 64}
GLYPH_HEIGHT_LARGE = 0.66

# At the smallest sizes the glyph's coverage is pushed towards black and
# white: values up to the first bound become 0, from the second bound 255,
# linear between. Thin horizontals of the lower letter then read as separate
# bars instead of a grey band.
GLYPH_CONTRAST = {16: (128, 180), 24: (40, 240)}

PNG_FILES = {
    "16x16.png": 16,
    "24x24.png": 24,
    "32x32.png": 32,
    "48x48.png": 48,
    "64x64.png": 64,
    "128x128.png": 128,
    "256x256.png": 256,
    "128x128@2x.png": 256,
}
ICO_SIZES = (32, 16, 24, 48, 64, 256)


def load_font_face(pixel_size):
    """The Korean face of the collection, at the given pixel size."""
    index = 0
    while True:
        try:
            font = ImageFont.truetype(str(FONT_FILE), pixel_size, index=index,
                                      layout_engine=ImageFont.Layout.BASIC)
        except OSError:
            sys.exit(f"make_artwork: no face '{FONT_FAMILY}' in {FONT_FILE}")
        if font.getname()[0] == FONT_FAMILY:
            return font
        index += 1


def font_for_ink_height(target_height):
    """The largest font whose rendering of the syllable is at most target_height pixels tall."""
    best = None
    for pixel_size in range(max(1, target_height * 3 // 4), target_height * 3 // 2 + 2):
        font = load_font_face(pixel_size)
        left, top, right, bottom = font.getbbox(SYLLABLE)
        if bottom - top > target_height:
            break
        best = font
    if best is None:
        sys.exit(f"make_artwork: no font size fits a glyph {target_height} px tall")
    return best


def rounded_square_mask(side):
    """Coverage of the rounded square, by area averaging over a much finer grid."""
    big = side * max(4, SHAPE_SUPERSAMPLED_SIDE // side)
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle(
        (0, 0, big - 1, big - 1), radius=round(big * CORNER_RADIUS), fill=255)
    return mask.resize((side, side), Image.BOX)


def glyph_mask(side):
    """Coverage of the syllable, its ink box centred on the square."""
    target = round(side * GLYPH_HEIGHT.get(side, GLYPH_HEIGHT_LARGE))
    font = font_for_ink_height(target)
    left, top, right, bottom = font.getbbox(SYLLABLE)
    origin = ((side - (right - left)) / 2 - left, (side - (bottom - top)) / 2 - top)
    mask = Image.new("L", (side, side), 0)
    ImageDraw.Draw(mask).text(origin, SYLLABLE, font=font, fill=255)
    if side in GLYPH_CONTRAST:
        low, high = GLYPH_CONTRAST[side]
        mask = mask.point(lambda v: min(255, max(0, (v - low) * 255 // (high - low))))
    return mask


def draw_icon(side):
    shape = rounded_square_mask(side)
    glyph = glyph_mask(side)
    # The glyph must lie wholly on the navy, never on the transparent corners.
    if any(g and s < 255 for g, s in zip(glyph.getdata(), shape.getdata())):
        sys.exit(f"make_artwork: at {side} px the glyph reaches the rounded corners")
    icon = Image.composite(Image.new("RGB", (side, side), WHITE),
                           Image.new("RGB", (side, side), NAVY), glyph).convert("RGBA")
    icon.putalpha(shape)
    return icon


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=False, compress_level=9)
    return out.getvalue()


def ico_bytes(pngs):
    """An icon directory of PNG-encoded images, in the order of ICO_SIZES."""
    header = struct.pack("<HHH", 0, 1, len(ICO_SIZES))
    entries, payload = [], b""
    offset = len(header) + 16 * len(ICO_SIZES)
    for side in ICO_SIZES:
        data = pngs[side]
        dimension = 0 if side == 256 else side  # 0 stands for 256 in the directory
        entries.append(struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32,
                                   len(data), offset + len(payload)))
        payload += data
    return header + b"".join(entries) + payload



def main(argv):
    if len(argv) > 2:
        sys.exit("usage: make_artwork.py [OUTPUT_DIR]")
    out_dir = Path(argv[1]) if len(argv) == 2 else Path(__file__).resolve().parent.parent / "icons"
    out_dir.mkdir(parents=True, exist_ok=True)

    sides = sorted(set(PNG_FILES.values()) | set(ICO_SIZES))
    pngs = {side: png_bytes(draw_icon(side)) for side in sides}

    for name, side in PNG_FILES.items():
        (out_dir / name).write_bytes(pngs[side])
    (out_dir / "icon.ico").write_bytes(ico_bytes(pngs))


if __name__ == "__main__":
    main(sys.argv)
