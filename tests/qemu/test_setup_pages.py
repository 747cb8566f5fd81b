"""Opens every setup page in the stock form browser."""

import re

import pytest
from pc import Pc
from setup_support import create_admin_password, enter_setup, in_two_languages, leave, open_page, speak

# A page is its title, or its title and the pages below it. A link reads as the title unless it is given in LINKS.
PAGES = [
    ("Main", [
        ("System Information", ["ADVANCED SYSTEM INFORMATION"]),
        ("Update System BIOS", ["BIOS Update Preferences", "Network Configuration Settings"]),
        "Change Date And Time", "Set Machine Unique Data", "System IDs", "Replicated Setup", "Save Custom Defaults",
        "Apply Custom Defaults and Exit", "Apply Factory Defaults and Exit", "Ignore Changes and Exit"]),
    ("Security", [
        "Password Policies", "TPM Embedded Security",
        ("Hard Drive Utilities", [("Platterbolt/Automatic Platterbolt", ["Platterbolt Security Options"]), "Secure Erase"]),
        "Restore Security Settings to Factory Defaults"]),
    ("Advanced", [
        "Display Language", "Scheduled Power-On", "Boot Options", "Secure Boot Configuration", "System Options",
        "Built-In Device Options", "Port Options", "Option ROM Launch Policy", "Graphics Configuration",
        "Power Management Options", "Remote Management Options", "Electronic Labels",
        ("Chipset Advanced Setup Options", ["Configure PCIE Root Port"]), "MAC Address Pass Through"]),
    "UEFI Drivers",
]
LINKS = {"ADVANCED SYSTEM INFORMATION": "Show Advanced System Information"}
TITLES = {"Security": "Password Settings", "Platterbolt/Automatic Platterbolt": "Select a Drive",
          "Secure Erase": "Select a Drive"}


def visit(pc, pages, parent, say, look=lambda title: None):
    opened = 0
    for page in pages:
        name, below = (page, []) if isinstance(page, str) else page
        title = say(TITLES.get(name, name))
        open_page(pc, say(LINKS.get(name, name)), title)
        look(title)
        opened += 1 + visit(pc, below, title, say, look)
        leave(pc, parent)
    return opened


def cut_rows(screen):
    """The rows of the page above its list of keys that hold a value that has lost its start or its end. A value may
    go on in the next row."""
    lines = screen.splitlines()
    footer = next((row for row, line in enumerate(lines) if row > 2 and line.startswith("┌")), len(lines))
    blank = lambda value: re.sub(r"[^\n]", " ", value.group())
    left = re.sub(r"\[[^\[\]]*\]|<[^<>]*>", blank, "\n".join(lines[:footer])).splitlines()
    return {row: lines[row] for row in range(3, len(left)) if re.search(r"[\[\]<>]", left[row])}


@in_two_languages
def test_every_page_opens(tmp_path, language):
    with Pc(tmp_path) as pc:
        say = speak(pc, language)
        enter_setup(pc, title=say("BIOS Setup"))
        create_admin_password(pc, "sesame42", say)  # without one, the password policies are greyed out
        resets = pc.resets
        assert visit(pc, PAGES, say("BIOS Setup"), say) == 39
        assert pc.resets == resets


# Their letters take two columns: a label that the console counted as narrower ran over its value.
@pytest.mark.parametrize("language", ["Simplified Chinese", "Japanese"])
def test_every_value_stays_whole_in_wide_letters(tmp_path, language):
    with Pc(tmp_path) as pc:
        say = speak(pc, language)
        enter_setup(pc, title=say("BIOS Setup"))
        create_admin_password(pc, "sesame42", say)
        cut, shots = {}, iter(range(100))

        # Where the browser fills the rest of the highlighted row, it counts one column for each letter and may wipe
        # the end of a value: a row counts as cut only if it is cut with the highlight on the next question too.
        def look(title):
            pc.screenshot(tmp_path / f"{next(shots):02}.png")  # the window, for a person to look at
            rows = cut_rows(pc.screen)
            if rows:
                pc.press("down")
                pc.screenshot(tmp_path / f"{next(shots):02}.png")
                rows = {row: line for row, line in rows.items() if row in cut_rows(pc.screen)}
            cut[title] = list(rows.values())

        assert visit(pc, PAGES, say("BIOS Setup"), say, look) == 39
        assert {title: lines for title, lines in cut.items() if lines} == {}
        assert not {"\ufff0", "\ufff1"} & set(pc.log)  # the terminal measures letters itself
