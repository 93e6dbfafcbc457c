#!/usr/bin/python3
"""Builds the program's own pages and compiles them into the program.

Reads the page sources in web/ (the welcome page index.html and the error page
error.html), writes the built pages to a dist directory (each document with its
pictures inlined as SVG data URLs, its scripts and style sheets under
content-hashed names in assets/), and emits the C++ source of
selvaro::config::stored_assets(): every file compressed with Brotli, plus the
digests the content security policy needs for them. Scripts may name the
service origin as {{selvaro-service-origin}}; it is filled in here.

usage: build_web_assets.py --web WEB_DIR --dist DIST_DIR --cpp OUTPUT.cpp --service-origin ORIGIN
"""

import argparse
import base64
import hashlib
import html.parser
import re
import sys
from pathlib import Path

import brotli

from cpp_source import cpp_string

ENTRY_DOCUMENTS = ("index.html", "error.html")
SERVICE_ORIGIN_PLACEHOLDER = b"{{selvaro-service-origin}}"
HASHED_KINDS = {".js", ".css"}
# src="..." / href="..." in the entry document.
REFERENCE = re.compile(r'\b(src|href)="([^"]*)"')
# An address with a scheme ("https:", "data:") or a network path ("//host") is left alone.
EXTERNAL = re.compile(r"^([a-zA-Z][a-zA-Z0-9+.-]*:|//|#)")


class BuildError(Exception):
    pass


def content_hash(data: bytes) -> str:
    """Eight URL-safe characters naming a file by its content."""
    return base64.urlsafe_b64encode(hashlib.sha256(data).digest()).decode("ascii")[:8]


def csp_hash_source(data: bytes) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode("ascii") + "'"


def svg_data_url(data: bytes) -> str:
    return "data:image/svg+xml;base64," + base64.b64encode(data).decode("ascii")


def resolve_source(web_dir: Path, document: str, reference: str) -> Path:
    """The file in web/ that a document reference names; never anything outside web/."""
    path = (web_dir / reference.lstrip("/")).resolve()
    if not path.is_relative_to(web_dir) or not path.is_file():
        raise BuildError(f"{document} refers to {reference!r}, which is no file in {web_dir}")
    return path


class InlineScripts(html.parser.HTMLParser):
    """Collects the text of every script element without a src attribute."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.scripts: list[str] = []
        self._current: list[str] | None = None

    def handle_starttag(self, tag, attrs):
        if tag == "script" and not any(name == "src" for name, _ in attrs):
            self._current = []

    def handle_data(self, data):
        if self._current is not None:
            self._current.append(data)

    def handle_endtag(self, tag):
        if tag == "script" and self._current is not None:
            self.scripts.append("".join(self._current))
            self._current = None


def build_pages(web_dir: Path, service_origin: str) -> dict[str, bytes]:
    """Asset key -> bytes of the built page files."""
    files: dict[str, bytes] = {}

    for document_name in ENTRY_DOCUMENTS:
        stem = Path(document_name).stem

        def rewrite(match: re.Match) -> str:
            attribute, reference = match.groups()
            if EXTERNAL.match(reference):
                return match.group(0)
            source = resolve_source(web_dir, document_name, reference)
            data = source.read_bytes()
            if source.suffix == ".svg":
                return f'{attribute}="{svg_data_url(data)}"'
            if source.suffix in HASHED_KINDS:
                if source.suffix == ".js":
                    data = data.replace(SERVICE_ORIGIN_PLACEHOLDER, service_origin.encode("utf-8"))
                key = f"/assets/{stem}-{content_hash(data)}{source.suffix}"
                files[key] = data
                return f'{attribute}="{key}"'
            raise BuildError(
                f"{document_name} refers to {reference!r}, a kind of file the page build does not handle")

        document = (web_dir / document_name).read_text(encoding="utf-8")
        files["/" + document_name] = REFERENCE.sub(rewrite, document).encode("utf-8")
    return files


def compress(data: bytes) -> bytes:
    compressed = brotli.compress(data, mode=brotli.MODE_TEXT, quality=11)
    if brotli.decompress(compressed) != data:
        raise BuildError("Brotli round trip changed the data")
    return compressed


def write_dist(dist_dir: Path, files: dict[str, bytes]) -> None:
    assets_dir = dist_dir / "assets"
    assets_dir.mkdir(parents=True, exist_ok=True)
    # Hashed files of earlier builds would otherwise pile up.
    for stale in assets_dir.iterdir():
        if "/assets/" + stale.name not in files:
            stale.unlink()
    for key, data in files.items():
        (dist_dir / key.lstrip("/")).write_bytes(data)




def cpp_bytes(data: bytes) -> str:
    rows = []
    for start in range(0, len(data), 16):
        rows.append("    " + " ".join(f"0x{byte:02x}," for byte in data[start : start + 16]))
    return "\n".join(rows)


def cpp_string_list(texts: list[str]) -> str:
    return "{" + ", ".join(cpp_string(text) for text in texts) + "}"


def generate_cpp(compressed: dict[str, bytes], script_digests: list[str],
                 inline_script_digests: dict[str, list[str]]) -> str:
    arrays = []
    entries = []
    for index, (key, data) in enumerate(sorted(compressed.items())):
        name = f"asset_{index}"
        arrays.append(f"// {key}\nconstexpr std::uint8_t {name}[] = {{\n{cpp_bytes(data)}\n}};\n")
        entries.append(f"            {{{cpp_string(key)}, shell::StoredAsset{{{name}}}}},")
    inline_entries = [
        f"                {{{cpp_string(key)}, {cpp_string_list(digests)}}},"
        for key, digests in sorted(inline_script_digests.items())
    ]
    return (
        "// Generated by tools/build_web_assets.py from web/; edits are overwritten.\n"
        '#include "config/stored_assets_data.h"\n\n'
        "#include <cstdint>\n\n"
        "namespace selvaro::config {\n"
        "namespace {\n\n" + "\n".join(arrays) + "\n"
        "}  // namespace\n\n"
        "const shell::StoredAssets& stored_assets() {\n"
        "    static const shell::StoredAssets assets{\n"
        "        .table = {\n" + "\n".join(entries) + "\n"
        "        },\n"
        "        .digests = {\n"
        f"            .script_digests = {cpp_string_list(script_digests)},\n"
        "            .style_digests = {},\n"
        "            .inline_script_digests = {\n" + "\n".join(inline_entries) + "\n"
        "            },\n"
        "        },\n"
        "    };\n"
        "    return assets;\n"
        "}\n\n"
        "}  // namespace selvaro::config\n"
    )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--web", type=Path, required=True, help="page sources")
    parser.add_argument("--dist", type=Path, required=True, help="where the built page goes")
    parser.add_argument("--cpp", type=Path, required=True, help="C++ source to write")
    parser.add_argument("--service-origin", required=True, help="the origin the error page may send the user back to")
    arguments = parser.parse_args()
    if not re.fullmatch(r"https?://[A-Za-z0-9.-]+(:[0-9]+)?", arguments.service_origin):
        print(f"build_web_assets: {arguments.service_origin!r} is no origin", file=sys.stderr)
        return 1

    try:
        files = build_pages(arguments.web.resolve(), arguments.service_origin)
    except BuildError as error:
        print(f"build_web_assets: {error}", file=sys.stderr)
        return 1
    write_dist(arguments.dist, files)

    compressed = {key: compress(data) for key, data in files.items()}
    # Digests are taken from what the program will serve: the stored bytes, decompressed.
    served = {key: brotli.decompress(data) for key, data in compressed.items()}
    script_digests = [csp_hash_source(served[key]) for key in sorted(served) if key.endswith(".js")]
    inline_script_digests = {}
    for key in sorted(served):
        if key.endswith(".html"):
            scripts = InlineScripts()
            scripts.feed(served[key].decode("utf-8"))
            scripts.close()
            inline_script_digests[key] = [csp_hash_source(text.encode("utf-8")) for text in scripts.scripts]

    arguments.cpp.parent.mkdir(parents=True, exist_ok=True)
    arguments.cpp.write_text(generate_cpp(compressed, script_digests, inline_script_digests), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
