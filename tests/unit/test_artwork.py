#!/usr/bin/python3
"""Checks the icon files in icons/ and the two scripts that make and embed them."""

import io
import math
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
ICONS = ROOT / "icons"
MAKE_ARTWORK = ROOT / "tools" / "make_artwork.py"
EMBED_ICON = ROOT / "tools" / "embed_icon.py"

NAVY = (0x1E, 0x3A, 0x5F, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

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
ICO_ORDER = (32, 16, 24, 48, 64, 256)


def decode_png(data):
    """Checks the PNG header (8-bit RGBA) and returns the decoded image."""
    if not data.startswith(PNG_SIGNATURE):
        raise AssertionError("not a PNG stream")
    length, chunk = struct.unpack(">I4s", data[8:16])
    width, height, bit_depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if (chunk, length, bit_depth, colour_type) != (b"IHDR", 13, 8, 6):
        raise AssertionError(f"PNG is not 8-bit RGBA: {chunk} depth {bit_depth} colour type {colour_type}")
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.size != (width, height) or image.mode != "RGBA":
        raise AssertionError(f"decoded as {image.size} {image.mode}")
    return image


def corner_pixel_class(x, y, side):
    """'out' if pixel (x, y) lies wholly outside the rounded corner, 'in' if wholly
    inside the square, None if the arc crosses it (then it is antialiased)."""
    radius = side * 50 / 256
    # Fold the four corners onto the top-left one.
    x = min(x, side - 1 - x)
    y = min(y, side - 1 - y)
    if x >= radius or y >= radius:
        return "in"  # beside a straight edge
    nearest = math.hypot(max(0.0, radius - (x + 1)), max(0.0, radius - (y + 1)))
    farthest = math.hypot(radius - x, radius - y)
    if nearest > radius:
        return "out"
    if farthest < radius:
        return "in"
    return None


class PngFilesTest(unittest.TestCase):
    def test_each_png_is_the_artwork_at_its_size(self):
        for name, side in PNG_FILES.items():
            with self.subTest(name=name):
                image = decode_png((ICONS / name).read_bytes())
                self.assertEqual(image.size, (side, side))
                self.check_artwork(image)

    def check_artwork(self, image):
        side = image.width
        alpha = image.getchannel("A")
        for corner in ((0, 0), (side - 1, 0), (0, side - 1), (side - 1, side - 1)):
            self.assertLess(alpha.getpixel(corner), 16, f"corner {corner} not transparent")
        # Outside the arcs nothing shows; inside them the square is opaque and navy or white.
        for y in range(side):
            for x in range(side):
                kind = corner_pixel_class(x, y, side)
                if kind == "out":
                    self.assertEqual(alpha.getpixel((x, y)), 0, f"pixel {(x, y)} outside the corner")
                elif kind == "in":
                    self.assertEqual(alpha.getpixel((x, y)), 255, f"pixel {(x, y)} inside the square")
        # Straight edges: the middle of every side is fully opaque navy.
        for edge in ((side // 2, 0), (side // 2, side - 1), (0, side // 2), (side - 1, side // 2)):
            self.assertEqual(image.getpixel(edge), NAVY, f"edge pixel {edge}")
        centre = image.crop((side // 4, side // 4, side - side // 4, side - side // 4))
        colours = set(centre.getdata())
        self.assertIn(WHITE, colours, "no white glyph in the centre")
        self.assertIn(NAVY, colours, "no navy in the centre")
        # Every visible colour is navy, white or a blend of the two.
        for red, green, blue, _ in image.getdata():
            self.assertTrue(NAVY[0] <= red <= 255 and NAVY[1] <= green <= 255 and NAVY[2] <= blue <= 255)

    def test_top_edge_straight_from_about_fifty_pixels_at_256(self):
        alpha = Image.open(ICONS / "256x256.png").getchannel("A")
        top_row = [alpha.getpixel((x, 0)) for x in range(256)]
        opaque = [x for x, value in enumerate(top_row) if value == 255]
        self.assertTrue(44 <= opaque[0] <= 56, f"top edge starts at {opaque[0]}")
        self.assertEqual(opaque, list(range(opaque[0], 256 - opaque[0])))

    def test_small_icons_have_solid_white_and_navy_pixels(self):
        for name in ("16x16.png", "32x32.png"):
            with self.subTest(name=name):
                pixels = list(Image.open(ICONS / name).convert("RGBA").getdata())
                # Enough of each to draw strokes, not a few stray pixels.
                self.assertGreater(pixels.count(WHITE), len(pixels) // 10)
                self.assertGreater(pixels.count(NAVY), len(pixels) // 4)

    def test_retina_128_is_the_256_drawing(self):
        self.assertEqual((ICONS / "128x128@2x.png").read_bytes(), (ICONS / "256x256.png").read_bytes())


class IcoTest(unittest.TestCase):
    def test_directory_and_payloads(self):
        data = (ICONS / "icon.ico").read_bytes()
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        end_of_directory = 6 + 16 * count
        previous_end = end_of_directory
        for index, side in enumerate(ICO_ORDER):
            with self.subTest(entry=index, side=side):
                width, height, colours, reserved, planes, bpp, size, offset = struct.unpack_from(
                    "<BBBBHHII", data, 6 + 16 * index)
                expected = 0 if side == 256 else side
                self.assertEqual((width, height), (expected, expected))
                self.assertEqual((colours, reserved, planes, bpp), (0, 0, 1, 32))
                self.assertGreaterEqual(offset, previous_end, "payloads overlap or precede the directory")
                self.assertLessEqual(offset + size, len(data))
                previous_end = offset + size
                image = decode_png(data[offset:offset + size])
                self.assertEqual(image.size, (side, side))
                reference = Image.open(ICONS / f"{side}x{side}.png")
                self.assertEqual(image.tobytes(), reference.tobytes(), "differs from the PNG file")
        self.assertEqual(previous_end, len(data), "trailing bytes after the last image")


class MakeArtworkTest(unittest.TestCase):
    def test_regenerates_the_committed_files_byte_for_byte(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, str(MAKE_ARTWORK), out], check=True)
            produced = sorted(path.name for path in Path(out).iterdir())
            self.assertEqual(produced, sorted([*PNG_FILES, "icon.ico"]))
            for name in produced:
                with self.subTest(name=name):
                    self.assertEqual((Path(out) / name).read_bytes(), (ICONS / name).read_bytes(),
                                     f"icons/{name} is stale: rerun tools/make_artwork.py")


class EmbedIconTest(unittest.TestCase):
    def run_embed(self, png_path, out_dir):
        output = Path(out_dir) / "default_window_icon.cpp"
        result = subprocess.run([sys.executable, str(EMBED_ICON), str(png_path), str(output)],
                                capture_output=True, text=True)
        return result, output

    def test_output_holds_the_pixels_of_the_32_pixel_icon(self):
        with tempfile.TemporaryDirectory() as out:
            result, output = self.run_embed(ICONS / "32x32.png", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            source = output.read_text(encoding="utf-8")
        self.assertIn('#include "config/config.h"', source)
        self.assertRegex(source, r"shell::Icon default_window_icon\(\)")
        self.assertRegex(source, r"static const std::uint8_t \w+\[4096\]")
        self.assertRegex(source, r"return \{32, 32, ")
        array = re.search(r"\[4096\] = \{(.*?)\};", source, re.S).group(1)
        embedded = bytes(int(token, 16) for token in re.findall(r"0x[0-9a-f]{2}", array))
        expected = Image.open(ICONS / "32x32.png").tobytes()
        self.assertEqual(len(embedded), 4096)
        self.assertEqual(embedded, expected)

    def test_rejects_images_that_are_not_32_pixel_rgba(self):
        cases = {
            "16 px RGBA": Image.new("RGBA", (16, 16), NAVY),
            "32 px RGB": Image.new("RGB", (32, 32), NAVY[:3]),
            "32 x 16 RGBA": Image.new("RGBA", (32, 16), NAVY),
            "32 px palette": Image.new("P", (32, 32), 1),
            "not an image": None,
        }
        for label, image in cases.items():
            with self.subTest(label), tempfile.TemporaryDirectory() as out:
                png_path = Path(out) / "input.png"
                if image is None:
                    png_path.write_bytes(b"plain text, not a picture")
                else:
                    image.save(png_path)
                result, output = self.run_embed(png_path, out)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("embed_icon:", result.stderr)
                self.assertFalse(output.exists(), "wrote output for a rejected image")


if __name__ == "__main__":
    unittest.main()
