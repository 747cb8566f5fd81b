"""Compiles a table of English strings and its translations into HII string packages, as a C++ header.

The table is TOML:

    name = "StartupMenuStrings"          # the array of packages; the ids go into a namespace of this name + "Id"
    languages = ["en-US", "de-DE"]       # the packages, in order
    fill_from_english = false            # true: a string that a language lacks is given in English
    pad_wide_text = false                # true: a space after the text for each wide letter, for a form browser
    [strings]
    Title = { id = 3, text = "Startup Menu" }

Translations are gettext files, LANGUAGE.po, whose msgid is the English text. String 1 is the language's own name.
Each run of wide letters is marked as the string format defines, so that a form browser gives each two columns.
"""

import argparse
import struct
import sys
import tomllib
import unicodedata
from itertools import groupby
from pathlib import Path

import polib

LANGUAGE_NAMES = {
    "en-US": "English", "da-DA": "Dansk", "de-DE": "Deutsch", "es-ES": "Español", "fi-FI": "Suomi",
    "fr-FR": "Français", "it-IT": "Italiano", "ja-JA": "日本語", "nl-BE": "Nederlands", "no-NO": "Norsk",
    "pt-PT": "Português", "sv-SV": "Svenska", "zh-CN": "简体中文", "zh-TW": "繁體中文", "ru-RU": "Русский",
}
LANGUAGE_NAME_ID = 1
STRINGS_PACKAGE = 0x04
BLOCK_END, BLOCK_STRING, BLOCK_SKIP = 0x00, 0x14, 0x21
# The string format's controls: the letters that follow take one column of a text screen, or two.
NARROW_TEXT, WIDE_TEXT = "\ufff0", "\ufff1"


def string_package(language, texts):
    """One package from a map of id to text."""
    blocks, next_id = b"", 1
    for string_id, text in sorted(texts.items()):
        if string_id > next_id:
            blocks += struct.pack("<BH", BLOCK_SKIP, string_id - next_id)
        encoded = text.encode("utf-16-le")
        if len(encoded) != 2 * len(text):
            sys.exit(f"{language}: {text!r} has a character outside UCS-2")
        blocks += bytes([BLOCK_STRING]) + encoded + b"\0\0"
        next_id = string_id + 1
    blocks += bytes([BLOCK_END])

    tag = language.encode() + b"\0"
    header_size = 46 + len(tag)
    length = header_size + len(blocks)
    return struct.pack("<III32xH", STRINGS_PACKAGE << 24 | length, header_size, header_size, LANGUAGE_NAME_ID) + tag + blocks


def english_texts(table, source):
    texts = {LANGUAGE_NAME_ID: LANGUAGE_NAMES["en-US"]}
    for name, string in table["strings"].items():
        if string["id"] in texts:
            sys.exit(f"{source}: the id of {name} is taken")
        texts[string["id"]] = string["text"]
    return texts


def translated_texts(language, english, folder, fill):
    file = folder / f"{language}.po"
    known = {entry.msgid: entry.msgstr for entry in polib.pofile(str(file)).translated_entries()} if file.exists() else {}
    texts = {string_id: known.get(text, text) for string_id, text in english.items() if fill or text in known}
    return texts | {LANGUAGE_NAME_ID: LANGUAGE_NAMES[language]}


def byte_array(name, data):
    rows = "".join(",".join(map(str, data[at:at + 32])) + ",\n" for at in range(0, len(data), 32))
    return f"inline constexpr u8 {name}[] = {{\n{rows}}};\n"


def is_wide(character):
    """Unicode's East Asian Width: a wide or fullwidth letter takes two columns. An unassigned one has no width."""
    return unicodedata.east_asian_width(character) in "WF" and unicodedata.category(character) != "Cn"


def marked(text):
    """Each run of wide letters between the controls, so that what follows it, in this string or another, is narrow."""
    runs = (("".join(letters), wide) for wide, letters in groupby(text, is_wide))
    return "".join(WIDE_TEXT + run + NARROW_TEXT if wide else run for run, wide in runs)


def padded(text):
    """Marked, and with a space for each wide letter. The form browser that shows the pages lays them out by the marks,
    but where it fills the rest of a highlighted line it counts one column for each letter: the spaces keep the fill off
    the text."""
    return marked(text) + " " * sum(map(is_wide, text))


def header(table, packages):
    ids = "".join(f"inline constexpr StringId {name} = {string['id']};\n" for name, string in table["strings"].items())
    return (f'// Made by compile_strings.py.\n#pragma once\n\n#include "uefi/hii.h"\n\nnamespace vey {{\n\n'
            f"namespace {table['name']}Id {{\n{ids}}}\n\n"
            f"{byte_array(table['name'], packages)}\n}}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("table", type=Path)
    parser.add_argument("translations", type=Path)
    parser.add_argument("header", type=Path)
    arguments = parser.parse_args()

    table = tomllib.loads(arguments.table.read_text(encoding="utf-8"))
    english = english_texts(table, arguments.table)
    packages = b""
    for language in table["languages"]:
        fill = language == "en-US" or table.get("fill_from_english", False)
        texts = translated_texts(language, english, arguments.translations, fill)
        prepared = padded if table.get("pad_wide_text", False) else marked
        packages += string_package(language, {string_id: prepared(text) for string_id, text in texts.items()})
    arguments.header.parent.mkdir(parents=True, exist_ok=True)
    arguments.header.write_text(header(table, packages))


if __name__ == "__main__":
    main()
