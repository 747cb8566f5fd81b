"""Hot keys pressed once, at any moment of the start, and the screens that they open."""

import re

from pc import NETWORK_ADAPTER, Pc, loader_files, make_gpt_disk, sata_disk
from setup_support import answer_the_save_prompt, create_password, enter_setup, wait_for_title

UUID = "12345678-9abc-def0-0102-030405060708"


def test_f9_from_the_start_offers_each_boot_device_once(tmp_path):
    disk = make_gpt_disk(tmp_path / "disk.img", loader_files("Installed System", "EFI/BOOT/BOOTX64.EFI"))
    with Pc(tmp_path, options=[*sata_disk(disk), *NETWORK_ADAPTER]) as pc:
        pc.press("f9")  # before the firmware has even set up the keyboard
        pc.wait_for("Choose a Boot Device")
        pc.wait_for("Http")
        lines = re.findall(r"^ {20,}(?:> |  )(\S.*)$", pc.screen.split("Choose a Boot Device")[1], re.MULTILINE)
        assert lines == ["Example Disk", "IPV4 Network", "IPV6 Network", "Http (IPV4)", "Http (IPV6)"]


def test_f1_from_the_start_shows_the_uuid_in_whole_groups(tmp_path):
    with Pc(tmp_path, options=["-uuid", UUID]) as pc:
        pc.press("f1")
        pc.wait_for("Asset Tracking Number")
        rows = pc.screen.splitlines()
        first = next(row for row, line in enumerate(rows) if "Universally Unique Identifier" in line)
        assert [rows[first].split()[-1], rows[first + 1].split()[-1]] == ["12345678-9ABC-DEF0-0102-", "030405060708"]


def test_f10_pressed_before_the_power_on_password_counts(tmp_path):
    with Pc(tmp_path) as pc:
        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        answer_the_save_prompt(pc, "y")
        pc.reset()

        pc.press("f10")
        pc.wait_for("Enter the password.")
        pc.type("sesame42\n")
        wait_for_title(pc, "BIOS Setup")
