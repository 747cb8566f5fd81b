"""Our PEI core and our module share their declarations, so a wrong slot would cancel out. The stock core's do not.

QEMU has none of the silicon: this proves loading and calling, no more.
"""

import lzma
import struct
import uuid

from pack_volume import firmware_file, padded
from pc import BUILD, STOCK_CODE, Pc

LZMA_SECTION = uuid.UUID("EE4E5898-3914-4259-9D6E-DC7BD79403CF").bytes_le
MEMORY_DISCOVERED = "F894643D-C449-42D1-8EA8-85BDD8C65BDE"
SPI_FLASH = "DADE7CE3-6971-4B75-825E-0EE0EB17722D"
FILE_HEADER = 24


def size_at(data, offset):
    return int.from_bytes(data[offset:offset + 3], "little")


def add_to_first_volume(contents, files):
    """Puts the files into the free space of the first volume, which is that of PEI."""
    volume = contents.index(b"_FVH") - 40
    free = volume + struct.unpack_from("<H", contents, volume + 48)[0]
    while contents[free:free + FILE_HEADER] != b"\xff" * FILE_HEADER:
        free += -(-size_at(contents, free + 20) // 8) * 8
    added = b"".join(padded(file, 8, b"\xff") for file in files)
    assert set(contents[free:free + len(added)]) == {0xFF}
    return contents[:free] + added + contents[free + len(added):]


def with_pei_modules(flash, files):
    """The volumes lie in one compressed section, which is the only content of the first file in flash."""
    flash = bytearray(flash)
    section = flash.index(LZMA_SECTION) - 4
    file, data = section - FILE_HEADER, section + 24
    contents = add_to_first_volume(lzma.LZMADecompressor(lzma.FORMAT_ALONE).decompress(flash[data:]), files)

    packed = bytearray(lzma.compress(contents, lzma.FORMAT_ALONE, preset=1))
    struct.pack_into("<Q", packed, 5, len(contents))
    old_end = file + size_at(flash, file + 20)
    flash[data:old_end] = b"\xff" * (old_end - data)
    flash[data:data + len(packed)] = packed
    flash[section:section + 3] = (24 + len(packed)).to_bytes(3, "little")
    flash[file + 20:file + 23] = (FILE_HEADER + 24 + len(packed)).to_bytes(3, "little")
    flash[file + 16] = -(sum(flash[file:file + 16]) + sum(flash[file + 18:file + 23])) & 0xFF
    return flash


def test_the_stock_core_runs_the_shipped_module(tmp_path):
    def module(path, needs):
        return firmware_file("peim", str(uuid.uuid5(uuid.NAMESPACE_OID, path.stem)), path.stem, path.read_bytes(), [needs])

    modules = [module(BUILD / "images/SiliconInitPei.efi", MEMORY_DISCOVERED),
               module(BUILD / "platform/CoreProbe.efi", SPI_FLASH)]
    code = tmp_path / "code.fd"
    code.write_bytes(with_pei_modules(STOCK_CODE.with_suffix(".secboot.fd").read_bytes(), modules))

    secure_flash = ["-machine", "smm=on", "-global", "driver=cfi.pflash01,property=secure,value=on"]
    with Pc(tmp_path, options=[*secure_flash, "-action", "reboot=shutdown,shutdown=pause"], code=code) as pc:
        pc.wait_for("ResetSystem2: yes")
        pc.wait_until(lambda: pc.command("query-status")["status"] == "shutdown", "reset")
        assert "NO" not in pc.log and pc.log.count(": yes") == 9, pc.log
