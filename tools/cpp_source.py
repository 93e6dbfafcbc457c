"""Helpers shared by the build-time generators that write C++ source."""


def cpp_string(text):
    """A C++ string literal holding the UTF-8 bytes of text; non-ASCII as octal escapes."""
    out = []
    for byte in text.encode("utf-8"):
        char = chr(byte)
        if char in '"\\':
            out.append("\\" + char)
        elif 0x20 <= byte < 0x7F:
            out.append(char)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'
