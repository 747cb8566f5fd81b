"""Changes settings and passwords in the stock form browser."""

from pc import Pc
from setup_support import create_admin_password, enter_setup, leave, open_page, select, wait_for_title


def is_checked(pc, prompt):
    pc.wait_for("Legacy Boot Order")
    return "[X]" in next(line for line in pc.screen.splitlines() if prompt in line)


def restart_with(pc, *path):
    resets = pc.resets
    for line in path:
        select(pc, line)
    pc.wait_for_reset(resets + 1)


def open_boot_options(pc):
    enter_setup(pc)
    open_page(pc, "Advanced")
    open_page(pc, "Boot Options")


def test_a_setting_holds_until_the_defaults_are_applied(tmp_path):
    with Pc(tmp_path) as pc:
        open_boot_options(pc)
        select(pc, "Network (PXE) Boot", key="spc")
        pc.wait_for("Configuration changed")
        pc.press("f10")
        pc.wait_for("Save configuration changes?")
        pc.press("y")
        pc.wait_until(lambda: "Configuration changed" not in pc.screen, "save")
        pc.reset()

        open_boot_options(pc)
        assert not is_checked(pc, "Network (PXE) Boot") and is_checked(pc, "CD-ROM Boot")
        leave(pc, "Advanced")
        leave(pc, "BIOS Setup")
        open_page(pc, "Main")
        open_page(pc, "Apply Factory Defaults and Exit")
        restart_with(pc, "Yes")

        open_boot_options(pc)
        assert is_checked(pc, "Network (PXE) Boot")


def test_a_password_and_a_tag_are_saved(tmp_path):
    with Pc(tmp_path, options=["-smbios", "type=1,product=Testbook"]) as pc:
        enter_setup(pc)
        create_admin_password(pc, "sesame42")
        open_page(pc, "Main")
        open_page(pc, "System IDs")
        select(pc, "Asset Tracking Number")
        pc.wait_for("Current Setting:")
        pc.type("desk-7\n")
        pc.wait_until(lambda: "Current Setting:" not in pc.screen, "end of the dialog")
        leave(pc, "Main")
        restart_with(pc, "Save Changes and Exit")

        pc.wait_for("Startup Menu")
        pc.press("f1")
        pc.wait_for("desk-7")
        assert "Testbook" in pc.screen and "256 MB" in pc.screen
        pc.press("esc")
        pc.wait_for("Startup Menu")
        pc.press("f10")
        pc.wait_for("Enter the password.")
        pc.type("sesame42\n")
        wait_for_title(pc, "BIOS Setup")
    assert "sesame42".encode("utf-16-le") not in (tmp_path / "variables.fd").read_bytes()
