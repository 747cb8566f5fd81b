"""The startup menu, by keystrokes."""

import polib
from boot_support import DEFAULT_LOADER, LAST_MENU_LINE, PROBE, choose, run_probe
from pc import NETWORK_ADAPTER, Pc, loader_files, make_gpt_disk, sata_disk
from setup_support import PROJECT, enter_setup, leave, open_page, select

PASSWORD_PROMPT = "BIOS Administrator Password"


def test_every_line_does_its_job(tmp_path):
    disk = make_gpt_disk(tmp_path / "disk.img", loader_files("Installed System", DEFAULT_LOADER))
    with Pc(tmp_path, options=[*sata_disk(disk), *NETWORK_ADAPTER]) as pc:
        for key, shown in [("f1", "Processor"), ("f2", "Example Disk : passed"), ("f3", "device 1234:1111"),
                           ("f9", "> Example Disk"), ("f10", "UEFI Drivers"), ("f12", "> IPV4 Network")]:
            pc.wait_for(LAST_MENU_LINE)
            pc.press(key)
            pc.wait_for(shown)
            if key == "f2":
                # Diagnostics run on the widest mode, and the box of their results stands in its middle.
                width, middle = title_bar_middle(pc)
                assert width == 1360 and abs(middle - width / 2) <= 8
            pc.press("esc")
        choose(pc, LAST_MENU_LINE)
        pc.wait_for("build that file anew")
        pc.press("ret")
        choose(pc, "Continue Boot")
        pc.wait_for("Installed System")


def test_lines_that_end_the_menu(tmp_path):
    with Pc(tmp_path) as pc:
        for key, shown in [("f4", "call its administrator"), ("f6", "show its own setup"), ("f11", None)]:
            pc.wait_for(LAST_MENU_LINE)
            assert "(F12)" not in pc.screen
            pc.press(key)
            if shown:
                pc.wait_for(shown)
                pc.press("ret")
            pc.wait_for("Boot Device Not Found")
            pc.press("ret")


def test_administrator_check(tmp_path):
    files = {DEFAULT_LOADER: PROBE, "password.bin": "opensesame\0".encode("utf-16-le"),
             **loader_files("Recovery System", "EFI/Vey/SystemRecovery/bootmgfw.efi")}
    with Pc(tmp_path, options=sata_disk(make_gpt_disk(tmp_path / "disk.img", files))) as pc:
        run_probe(pc, lambda: choose(pc, "Continue Boot"))
        pc.reset()

        pc.wait_for(LAST_MENU_LINE)
        pc.press("f10")
        pc.wait_for(PASSWORD_PROMPT)
        pc.type("a\nb\nc\n")
        pc.wait_for("Access is denied")
        pc.press("ret")
        pc.wait_for(LAST_MENU_LINE)
        assert "UEFI Drivers" not in pc.log

        for key, shown in [("f10", "UEFI Drivers"), ("f11", "Recovery System")]:
            pc.wait_for(LAST_MENU_LINE)
            pc.press(key)
            pc.wait_for(PASSWORD_PROMPT)
            pc.type("opensesame\n")
            pc.wait_for(shown)
            pc.press("esc")
        assert "opensesame" not in pc.log


TITLE_BAR = b"\x00\x98\x98"


def screen_rows(pc):
    """The screen's width in pixels, and its rows of pixels."""
    file = pc.folder / "screen.ppm"
    pc.command("screendump", filename=str(file))
    _, size, _, pixels = file.read_bytes().split(b"\n", 3)
    stride = 3 * int(size.split()[0])
    return stride // 3, [pixels[at:at + stride] for at in range(0, len(pixels), stride)]


def title_pixels(pc):
    """How many white pixels the menu's title bar has: none when the font lacks the title's characters."""
    _, rows = screen_rows(pc)
    return sum(row.count(b"\xff\xff\xff") for row in rows if TITLE_BAR * 8 in row)


def title_bar_middle(pc):
    """The screen's width, and where the middle of a box's title bar lies on it, in pixels."""
    width, rows = screen_rows(pc)
    row = next(row for row in rows if TITLE_BAR * 8 in row)
    cells = [at // 3 for at in range(0, len(row), 3) if row[at:at + 3] == TITLE_BAR]
    return width, (cells[0] + cells[-1] + 1) / 2


def test_language_is_drawn_and_survives_a_reset(tmp_path):
    with Pc(tmp_path) as pc:
        pc.wait_for(LAST_MENU_LINE)
        japanese, russian, german = 5, 14, 1
        for place in (japanese, russian, german):
            pc.press("end", "up", "ret")
            pc.wait_until(lambda: "(F11)" not in pc.screen and "> " in pc.screen, "list of languages")
            pc.press(*["down"] * place, "ret")
            pc.wait_for("(F11)")
            assert "Startup Menu" not in pc.screen and title_pixels(pc) > 100
        pc.reset()
        pc.wait_for("System-BIOS aktualisieren")
        assert "Startmenü" in pc.screen  # the serial console too sends every letter


def test_menu_follows_the_language_chosen_in_setup(tmp_path):
    german = {entry.msgid: entry.msgstr for entry in polib.pofile(str(PROJECT / "dxe/setup_pages/translations/de-DE.po"))}
    with Pc(tmp_path) as pc:
        enter_setup(pc)
        open_page(pc, "Advanced")
        open_page(pc, "Display Language")
        select(pc, "Select Language")
        pc.wait_for("Deutsch")
        pc.press("down", "ret")
        pc.wait_for("<Deutsch>")
        pc.press("f10")
        pc.wait_for("Save configuration changes?")
        pc.press("y")
        leave(pc, german["Advanced"])
        leave(pc, german["BIOS Setup"])
        pc.press("esc")
        pc.wait_for("System-BIOS aktualisieren")
        assert "Start fortsetzen" in pc.screen and "Continue Boot" not in pc.screen
