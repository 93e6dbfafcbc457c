#!/usr/bin/python3
"""The Windows executable read back: file header, imports and resources.

    test_resources.py path/to/ai-selvaro.exe path/to/icons
"""

import io
import struct
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pefile
from PIL import Image

EXE = None
ICONS = None

ENGLISH_US = 1033
ICON_GROUP_ID = 32512
# Icon identifier, pixel size and the width/height bytes of the directory entry, in group order.
ICON_ENTRIES = [(1, 32, 32), (2, 16, 16), (3, 24, 24), (4, 48, 48), (5, 64, 64), (6, 256, 0)]
VERSION_STRINGS = [
    ("CompanyName", "norvale"),
    ("FileDescription", "AI Selvaro"),
    ("FileVersion", "0.1.3"),
    ("ProductName", "AI Selvaro"),
    ("ProductVersion", "0.1.3"),
]
# DLLs every Windows installation has.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "imm32.dll", "shell32.dll", "ole32.dll", "advapi32.dll",
               "comctl32.dll", "msvcrt.dll", "shlwapi.dll", "oleaut32.dll", "ws2_32.dll", "version.dll"}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"


def load():
    return pefile.PE(str(EXE))


class FileHeader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = load()

    def test_a_64_bit_large_address_aware_executable(self):
        header = self.pe.FILE_HEADER
        self.assertEqual(header.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)
        for flag in ("IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_LARGE_ADDRESS_AWARE"):
            self.assertTrue(header.Characteristics & pefile.IMAGE_CHARACTERISTICS[flag], flag)
        self.assertFalse(header.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])

    def test_windowed_subsystem_version_6_0(self):
        optional = self.pe.OPTIONAL_HEADER
        self.assertEqual(optional.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual((optional.MajorSubsystemVersion, optional.MinorSubsystemVersion), (6, 0))

    def test_load_options(self):
        characteristics = self.pe.OPTIONAL_HEADER.DllCharacteristics
        for flag in ("IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE",
                     "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"):
            self.assertTrue(characteristics & pefile.DLL_CHARACTERISTICS[flag], flag)
        # Relocatable in fact, not only by its flag.
        relocations = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0)

    def test_main_thread_stack_1_mib_reserved_4_kib_committed(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.SizeOfStackReserve, 0x100000)
        self.assertEqual(self.pe.OPTIONAL_HEADER.SizeOfStackCommit, 0x1000)

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imported, "no imports at all")
        self.assertLessEqual(imported, SYSTEM_DLLS, f"not a system DLL: {sorted(imported - SYSTEM_DLLS)}")
        self.assertFalse(hasattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT"))


def resource_table(pe):
    """{(type id, name id): [(language, bytes), ...]} for every resource."""
    table = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                table.setdefault((kind.id, name.id), []).append(
                    (language.id, pe.get_data(data.OffsetToData, data.Size)))
    return table


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = load()
        cls.table = resource_table(cls.pe)

    def only(self, kind, identifier):
        entries = self.table.get((pefile.RESOURCE_TYPE[kind], identifier))
        self.assertIsNotNone(entries, f"{kind} {identifier} is missing")
        self.assertEqual(len(entries), 1, f"{kind} {identifier} exists in several languages")
        language, data = entries[0]
        self.assertEqual(language, ENGLISH_US, f"{kind} {identifier}")
        return data

    def test_exactly_the_expected_resources_all_in_english_us(self):
        expected = {("RT_GROUP_ICON", ICON_GROUP_ID), ("RT_VERSION", 1), ("RT_MANIFEST", 1)}
        expected |= {("RT_ICON", identifier) for identifier, _, _ in ICON_ENTRIES}
        found = {(pefile.RESOURCE_TYPE[kind], name) for kind, name in self.table}
        self.assertEqual(found, expected)
        for (kind, name), entries in self.table.items():
            self.assertEqual([language for language, _ in entries], [ENGLISH_US], (kind, name))

    def test_icon_group_entries_in_order(self):
        group = self.only("RT_GROUP_ICON", ICON_GROUP_ID)
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, len(ICON_ENTRIES)))
        self.assertEqual(len(group), 6 + 14 * count)
        for index, (identifier, pixels, directory_size) in enumerate(ICON_ENTRIES):
            width, height, colours, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group,
                                                                                        6 + 14 * index)
            with self.subTest(entry=index + 1):
                self.assertEqual((width, height, colours, planes, bits), (directory_size, directory_size, 0, 1, 32))
                self.assertEqual(icon_id, identifier)
                icon = self.only("RT_ICON", identifier)
                self.assertEqual(size, len(icon))
                self.assertTrue(icon.startswith(b"\x89PNG\r\n\x1a\n"), "stored as PNG")
                image = Image.open(io.BytesIO(icon))
                self.assertEqual(image.size, (pixels, pixels))
                self.assertEqual(image.mode, "RGBA")

    def test_the_32_pixel_icon_is_the_window_icon_artwork(self):
        stored = Image.open(io.BytesIO(self.only("RT_ICON", 1))).convert("RGBA")
        artwork = Image.open(ICONS / "32x32.png").convert("RGBA")
        self.assertEqual(stored.tobytes(), artwork.tobytes())
        # The rounded navy square: a transparent corner, a navy edge pixel.
        self.assertEqual(stored.getpixel((0, 0))[3], 0)
        self.assertEqual(stored.getpixel((16, 1)), (0x1E, 0x3A, 0x5F, 255))

    def test_version_information(self):
        self.only("RT_VERSION", 1)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00000001, 0x00030000))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00000001, 0x00030000))
        self.assertEqual(fixed.FileFlagsMask, 0x3F)
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x00040004)
        self.assertEqual((fixed.FileType, fixed.FileSubtype), (1, 0))
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        blocks = {info.Key.decode(): info for infos in self.pe.FileInfo for info in infos}
        self.assertEqual(sorted(blocks), ["StringFileInfo", "VarFileInfo"])
        tables = blocks["StringFileInfo"].StringTable
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        strings = [(key.decode(), value.decode()) for key, value in tables[0].entries.items()]
        self.assertEqual(strings, VERSION_STRINGS)
        self.assertEqual([var.entry for var in blocks["VarFileInfo"].Var], [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_asks_only_for_common_controls_6(self):
        manifest = ElementTree.fromstring(self.only("RT_MANIFEST", 1))
        self.assertEqual(manifest.tag, f"{{{ASM_V1}}}assembly")
        self.assertEqual(manifest.get("manifestVersion"), "1.0")
        self.assertEqual([child.tag for child in manifest], [f"{{{ASM_V1}}}dependency"])
        # No execution level, supported-OS list or DPI awareness anywhere.
        self.assertEqual([element.tag for element in manifest.iter()],
                         [f"{{{ASM_V1}}}{tag}" for tag in
                          ("assembly", "dependency", "dependentAssembly", "assemblyIdentity")])
        identity = manifest.find(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")
        self.assertEqual(dict(identity.attrib), {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"})


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    EXE, ICONS = Path(sys.argv[1]), Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
