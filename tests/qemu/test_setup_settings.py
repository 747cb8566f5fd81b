"""Changes settings and passwords in the stock form browser."""

from pc import Pc
from setup_support import (answer_the_save_prompt, create_admin_password, create_password, enter_setup, in_two_languages,
                           leave, open_page, select, speak, wait_for_title)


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


@in_two_languages
def test_a_password_and_a_tag_are_saved(tmp_path, language):
    with Pc(tmp_path, options=["-smbios", "type=1,product=Testbook"]) as pc:
        say = speak(pc, language)
        enter_setup(pc, say("BIOS Setup"))
        create_admin_password(pc, "sesame42", say)
        open_page(pc, say("Main"))
        open_page(pc, say("System IDs"))
        select(pc, say("Asset Tracking Number"))
        pc.wait_for(say("Current Setting:"))
        pc.type("desk-7\n")
        pc.wait_until(lambda: say("Current Setting:") not in pc.screen, "end of the dialog")
        leave(pc, say("Main"))
        restart_with(pc, say("Save Changes and Exit"))

        pc.wait_for("(F10)")
        pc.press("f1")
        pc.wait_for("desk-7")
        assert "Testbook" in pc.screen and "256 MB" in pc.screen
        pc.press("esc")
        pc.wait_for("(F10)")
        pc.press("f10")
        pc.wait_for(say("Enter the password."))
        pc.type("sesame42\n")
        wait_for_title(pc, say("BIOS Setup"))
    assert "sesame42".encode("utf-16-le") not in (tmp_path / "variables.fd").read_bytes()


def test_f10_keeps_a_new_power_on_password(tmp_path):
    with Pc(tmp_path) as pc:
        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        answer_the_save_prompt(pc, "y")
        pc.reset()

        pc.wait_for("Enter the password.")
        pc.type("sesame42\n")
        pc.wait_for("(F10)")
