"""Packs images into a PI firmware volume, as a TOML manifest lists them:

    [[file]]
    image = "BootFlowDriver.efi"   # looked for in the given folders
    guid = "D77C900D-A1C7-41C5-B989-0C3D37FCA432"
    type = "driver"                # or "peim", "application"
    needs = ["..."]                # a module starts once all these protocols or PPIs are installed
"""

import argparse
import struct
import tomllib
import uuid
from pathlib import Path

FILE_SYSTEM = uuid.UUID("8C8CE578-8A3D-4F1C-9935-896185C32DD3")
BLOCK_SIZE = 0x1000
HEADER_SIZE = 72
ERASED = b"\xff"
# Readable, memory-mapped, erases to ones, aligned to 8 bytes.
VOLUME_ATTRIBUTES = 0x00030C06

FILE_TYPES = {"peim": 0x06, "driver": 0x07, "application": 0x09}
DEPEX_SECTIONS = {"peim": 0x1B, "driver": 0x13}
PE32_SECTION, NAME_SECTION = 0x10, 0x15
PUSH, AND, TRUE, END = b"\x02", b"\x03", b"\x06", b"\x08"
HAS_DATA_CHECKSUM = 0x40
STATE_VALID = 0xF8


def padded(data, alignment, filler):
    return data + filler * (-len(data) % alignment)


def section(kind, data):
    return struct.pack("<I", kind << 24 | len(data) + 4) + data


def dependency_expression(needs):
    pushes = b"".join(PUSH + uuid.UUID(guid).bytes_le for guid in needs)
    return (pushes + AND * (len(needs) - 1) if needs else TRUE) + END


def firmware_file(kind, guid, name, image, needs=()):
    sections = [section(PE32_SECTION, image), section(NAME_SECTION, (name + "\0").encode("utf-16-le"))]
    if kind in DEPEX_SECTIONS:
        sections.insert(0, section(DEPEX_SECTIONS[kind], dependency_expression(needs)))
    body = b"".join(padded(one, 4, b"\0") for one in sections[:-1]) + sections[-1]

    size = (24 + len(body)).to_bytes(3, "little")
    header = bytearray(uuid.UUID(guid).bytes_le + bytes([0, 0, FILE_TYPES[kind], HAS_DATA_CHECKSUM]) + size + b"\0")
    header[16] = -sum(header) & 0xFF
    header[17] = -sum(body) & 0xFF
    header[23] = STATE_VALID
    return bytes(header) + body


def firmware_volume(files):
    contents = b"".join(padded(file, 8, ERASED) for file in files)
    blocks = -(-(HEADER_SIZE + len(contents)) // BLOCK_SIZE)
    header = bytearray(struct.pack("<16x16sQ4sIHHHxB4I", FILE_SYSTEM.bytes_le, blocks * BLOCK_SIZE, b"_FVH",
                                   VOLUME_ATTRIBUTES, HEADER_SIZE, 0, 0, 2, blocks, BLOCK_SIZE, 0, 0))
    struct.pack_into("<H", header, 50, -sum(struct.unpack(f"<{HEADER_SIZE // 2}H", header)) & 0xFFFF)
    return padded(bytes(header) + contents, BLOCK_SIZE, ERASED)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("manifest", type=Path)
    parser.add_argument("volume", type=Path)
    parser.add_argument("folders", type=Path, nargs="+")
    arguments = parser.parse_args()

    files = []
    for entry in tomllib.loads(arguments.manifest.read_text())["file"]:
        image = next(folder / entry["image"] for folder in arguments.folders if (folder / entry["image"]).exists())
        files.append(firmware_file(entry["type"], entry["guid"], image.stem, image.read_bytes(), entry.get("needs", [])))
    arguments.volume.write_bytes(firmware_volume(files))


if __name__ == "__main__":
    main()
