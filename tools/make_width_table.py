"""The letters that a text screen draws two columns wide, as a C++ header of code-point ranges."""

import argparse
import unicodedata
from itertools import groupby
from pathlib import Path

from compile_strings import is_wide

FIRST_BEYOND_UCS2 = 0x10000


def wide_ranges():
    runs = groupby(range(FIRST_BEYOND_UCS2), lambda code: is_wide(chr(code)))
    return [(codes[0], codes[-1]) for wide, run in runs if wide for codes in [list(run)]]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("header", type=Path)
    arguments = parser.parse_args()

    ranges = wide_ranges()
    rows = "".join(f"    {{0x{first:04X}, 0x{last:04X}}},\n" for first, last in ranges)
    arguments.header.parent.mkdir(parents=True, exist_ok=True)
    arguments.header.write_text(
        f"// Made by make_width_table.py from Unicode {unicodedata.unidata_version}.\n#pragma once\n\n"
        '#include <array>\n\n#include "base/types.h"\n\nnamespace vey {\n\n'
        "struct WideLetters {\n  char16_t First, Last;\n};\n\n"
        f"inline constexpr std::array<WideLetters, {len(ranges)}> WideLetterRanges = {{{{\n{rows}}}}};\n\n}}\n")


if __name__ == "__main__":
    main()
