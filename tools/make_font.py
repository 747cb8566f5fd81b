"""Cuts the glyphs that some text files need out of GNU Unifont, as a C++ header with an HII font package."""

import argparse
import struct
import sys
from pathlib import Path

from compile_strings import LANGUAGE_NAMES, byte_array, is_wide

UNIFONT = Path("/usr/share/unifont/unifont.hex")
SIMPLE_FONTS_PACKAGE = 0x07
WIDE = 0x02
LAST_STOCK_GLYPH = 0xFF  # the stock firmware has Latin-1


def column(rows):
    """UEFI's glyphs are 19 rows high and Unifont's 16; this puts both on one baseline."""
    return b"\0" + rows + b"\0\0"


def font_package(characters):
    narrow, wide = [], []
    for line in UNIFONT.read_text().splitlines():
        digits, bitmap = line.split(":")
        code, rows = int(digits, 16), bytes.fromhex(bitmap)
        if code <= LAST_STOCK_GLYPH or chr(code) not in characters:
            continue
        if (len(rows) != 16) != is_wide(chr(code)):
            sys.exit(f"U+{code:04X}: the glyph's width is not the one that the strings give the letter")
        if len(rows) == 16:
            narrow.append(struct.pack("<HB", code, 0) + column(rows))
        else:
            wide.append(struct.pack("<HB", code, WIDE) + column(rows[0::2]) + column(rows[1::2]) + bytes(3))
    glyphs = b"".join(narrow + wide)
    return struct.pack("<IHH", SIMPLE_FONTS_PACKAGE << 24 | len(glyphs) + 8, len(narrow), len(wide)) + glyphs


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("header", type=Path)
    parser.add_argument("texts", type=Path, nargs="+")
    arguments = parser.parse_args()

    characters = set("".join([*LANGUAGE_NAMES.values(), *(file.read_text(encoding="utf-8") for file in arguments.texts)]))
    arguments.header.parent.mkdir(parents=True, exist_ok=True)
    arguments.header.write_text('// Made by make_font.py.\n#pragma once\n\n#include "base/types.h"\n\n'
                                + byte_array("FontPackage", font_package(characters)))


if __name__ == "__main__":
    main()
