"""Real disks, and loaders and boot options that others made."""

import shutil
import subprocess
import uuid

from boot_support import (DEFAULT_LOADER, LAST_MENU_LINE, PROBE, boot_options, choose, make_short_form_option, numbers,
                          path_text, run_probe)
from pc import Pc, loader_files, make_fat_image, make_gpt_disk, sata_disk

AUTO_CREATED = uuid.UUID("8108AC4E-9F11-4D59-850E-E21A522C59B2").bytes_le
PARTITION = uuid.UUID("3F2A9C10-7B44-4E0D-9A61-52C8D0E1B7F3")
BOOT_FROM_DISK = {"amt.txt": b"boot-hard-drive"}


def test_sata_nvme_and_usb_disks_become_options(tmp_path):
    sata = sata_disk(make_gpt_disk(tmp_path / "sata.img", {DEFAULT_LOADER: PROBE}), model="  Spaced   Out")
    for name in ("nvme", "stick"):
        make_fat_image(tmp_path / f"{name}.img", {"empty": b""})
    others = [*("-drive", f"if=none,id=nvme,format=raw,file={tmp_path}/nvme.img", "-device", "nvme,drive=nvme,serial=S123"),
              *("-drive", f"if=none,id=stick,format=raw,file={tmp_path}/stick.img", "-device", "qemu-xhci",
                "-device", "usb-storage,drive=stick,serial=U456,removable=on")]

    def devices(options):
        with Pc(tmp_path, options=options) as pc:
            seen = run_probe(pc, lambda: choose(pc, "Continue Boot"))
        found = {number: option for number, option in zip(numbers(seen["BootOrder"]), boot_options(seen))
                 if option.data.startswith(AUTO_CREATED)}
        listed = seen["VEY_UefiBootOrder"]
        assert numbers(listed[27:77])[:listed[0]] == list(found)
        return list(found.values())

    stick, *fixed = first = devices([*sata, *others])
    assert (stick.description, stick.data[16:]) == ("QEMU QEMU USB HARDDRIVE U456", b"\x08\0\0\0ISVY")
    assert "/USB(" in stick.path
    assert {(option.description, option.path.split("/")[-1][:4], option.data[16:]) for option in fixed} == {
        ("Spaced Out ", "Sata", b"\x10\0\0\0ISVY"), ("QEMU NVMe Ctrl-S123", "NVMe", b"\x10\0\0\0ISVY")}
    assert devices([*sata, *others]) == first
    assert [option.description for option in devices(sata)] == ["Spaced Out "]


def test_remote_boot_through_a_short_form_path(tmp_path):
    loader, arguments = "EFI/debian/loader.efi", "quiet\0".encode("utf-16-le")
    option = make_short_form_option("Debian", PARTITION, loader, arguments)

    def disk(files, port):
        return sata_disk(make_gpt_disk(tmp_path / "disk.img", files, PARTITION), port)

    with Pc(tmp_path, options=disk({DEFAULT_LOADER: PROBE, "option.bin": option}, 0)) as pc:
        run_probe(pc, lambda: choose(pc, "Continue Boot"))

    with Pc(tmp_path, BOOT_FROM_DISK, disk({loader: PROBE}, 0)) as pc:
        seen = run_probe(pc, lambda: None)
    assert (numbers(seen["BootCurrent"]), seen["LoadOptions"]) == ([0x42], arguments)
    assert f"Sata(0,65535,0)/HD(1,GPT,{PARTITION}" in path_text(seen["HDDP"], len(seen["HDDP"]))
    # It has taken the place of the disk's own option, and says so in its tail.
    assert seen["Boot0042"] == option + b"\x04\0\0\0ISVY"
    assert not any("Example Disk" in other.description for other in boot_options(seen))

    # The cache now names the wrong port.
    with Pc(tmp_path, BOOT_FROM_DISK, disk(loader_files("Remotely Chosen", loader), 3)) as pc:
        pc.wait_for("Remotely Chosen")
        assert LAST_MENU_LINE not in pc.log


def optical_drive(tmp_path, files):
    """An ISO 9660 disc whose El Torito image is a FAT volume with these files."""
    image, tree = tmp_path / "efi.img", tmp_path / "disc"
    make_fat_image(image, files, megabytes=4)
    tree.mkdir(exist_ok=True)
    shutil.copyfile(image, tree / "efi.img")
    subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-e", "efi.img", "-no-emul-boot", "-o", tmp_path / "cd.iso",
                    tree], check=True)
    return ["-drive", f"if=none,id=cd,media=cdrom,format=raw,file={tmp_path / 'cd.iso'}",
            "-device", "ide-cd,drive=cd,bus=ide.2"]


def test_an_option_of_other_software_obeys_the_cd_rom_switch(tmp_path):
    """Another program writes an option for the optical drive without the maker's tail, and BootNext; CD-ROM Boot is
    off, so the disk boots instead."""
    files = {DEFAULT_LOADER: PROBE, "plant_cd.bin": b"1"}
    machine = [*sata_disk(make_gpt_disk(tmp_path / "disk.img", files)), *optical_drive(tmp_path, files)]
    with Pc(tmp_path, options=machine) as pc:
        run_probe(pc, lambda: choose(pc, "Continue Boot"))
        pc.reset()
        seen = run_probe(pc, lambda: choose(pc, "Continue Boot"))
    assert numbers(seen["BootNext"]) == [0x77]
    assert numbers(seen["BootCurrent"]) != [0x77]


def test_system_restore_falls_back_on_the_boot_manager(tmp_path):
    disk = make_gpt_disk(tmp_path / "disk.img", {"EFI/Microsoft/Boot/bootmgfw.efi": PROBE})
    with Pc(tmp_path, options=sata_disk(disk)) as pc:
        pc.wait_for(LAST_MENU_LINE)
        seen = run_probe(pc, lambda: pc.press("f11"))
    assert seen["LoadOptions"].decode("utf-16-le") == " /RecoveryBCD\0"
    assert numbers(seen["BootCurrent"])[0] not in numbers(seen["BootOrder"])


def test_power_on_password_pending_key_and_fast_boot(tmp_path):
    disk = make_gpt_disk(tmp_path / "disk.img", {DEFAULT_LOADER: PROBE, "power_on.bin": "opensesame\0".encode("utf-16-le")})

    def restart():
        pc.reset()
        pc.wait_for("POST Power-On Password")
        pc.type("opensesame\n")

    with Pc(tmp_path, options=sata_disk(disk)) as pc:
        run_probe(pc, lambda: choose(pc, "Continue Boot"))
        restart()
        pc.wait_for("device 1234:1111")

        since = len(pc.log)
        run_probe(pc, restart)
        assert LAST_MENU_LINE not in pc.log[since:].split("@End")[0]
