"""The probe that plays the operating system, and Debian's libefiboot as an independent reader and maker of options."""

import ctypes
import re
import struct
from collections import namedtuple
from ctypes import byref, c_char_p, c_size_t, c_ssize_t, c_uint64, c_void_p, create_string_buffer, string_at

from pc import BUILD

PROBE = BUILD / "platform/Probe.efi"
DEFAULT_LOADER = "EFI/BOOT/BOOTX64.EFI"
LAST_MENU_LINE = "Update System BIOS"

efiboot, efivar = ctypes.CDLL("libefiboot.so.1"), ctypes.CDLL("libefivar.so.1")
efiboot.efi_loadopt_desc.restype = c_char_p
efiboot.efi_loadopt_path.restype = c_void_p

Option = namedtuple("Option", "description path data")


def choose(pc, line):
    """Moves the selection down to the line and presses Enter."""
    pc.wait_for(line)
    selection = lambda: re.findall(r"> (.*)", pc.screen)
    for _ in range(16):
        if (before := selection()) and before[0].startswith(line):
            return pc.press("ret")
        pc.press("down")
        pc.wait_until(lambda: len(selection()) == 1 and selection() != before, "move of the selection")
    raise AssertionError(f"{line!r} cannot be selected")


def run_probe(pc, start):
    """Calls start(), and returns what the probe then prints."""
    since = len(pc.log)
    start()
    text = lambda: re.sub(r"\x1b\[[^A-Za-z]*.|\s", "", pc.log[since:])
    pc.wait_until(lambda: "@End=;" in text(), "probe")
    return {name: bytes.fromhex(data) for name, data in re.findall(r"@(\w+)=(\w*);", text().split("@End")[0])}


def numbers(data):
    return [number for number, in struct.iter_unpack("<H", data)]


def path_text(path, size):
    text = create_string_buffer(512)
    assert efivar.efidp_format_device_path(text, c_size_t(len(text)), path, c_ssize_t(size)) > 0
    return text.value.decode()


def read_option(stored):
    size = c_size_t(len(stored))
    assert efiboot.efi_loadopt_is_valid(stored, size)
    data, data_size = c_void_p(), c_size_t()
    assert efiboot.efi_loadopt_optional_data(stored, size, byref(data), byref(data_size)) == 0
    path = path_text(c_void_p(efiboot.efi_loadopt_path(stored, size)), efiboot.efi_loadopt_pathlen(stored, size) & 0xFFFF)
    return Option(efiboot.efi_loadopt_desc(stored, size).decode(), path, string_at(data, data_size.value))


def boot_options(seen):
    return [read_option(seen[f"Boot{number:04X}"]) for number in numbers(seen["BootOrder"])]


def make_short_form_option(description, partition, file, data):
    """For the partition that make_gpt_disk makes."""
    def made(function, *arguments):
        buffer = create_string_buffer(512)
        size = function(buffer, c_ssize_t(len(buffer)), *arguments)
        assert size > 0
        return buffer.raw[:size]

    path = (made(efivar.efidp_make_hd, 1, c_uint64(2048), c_uint64(16384), partition.bytes_le, 2, 2)
            + made(efivar.efidp_make_file, file.replace("/", "\\").encode())
            + made(efivar.efidp_make_generic, 0x7F, 0xFF, c_ssize_t(4)))
    return made(efiboot.efi_loadopt_create, 1, path, c_ssize_t(len(path)), description.encode(), data, c_size_t(len(data)))
