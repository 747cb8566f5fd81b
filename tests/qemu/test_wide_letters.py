"""Every setup page in Chinese and Japanese, whose letters take two columns of the screen."""

import re

import pytest
from pc import Pc
from setup_support import create_admin_password, enter_setup, speak
from test_setup_pages import PAGES, visit


def cut_rows(screen):
    """The rows of the page above its list of keys that hold a value that has lost its start or its end. A value may
    go on in the next row."""
    lines = screen.splitlines()
    footer = next((row for row, line in enumerate(lines) if row > 2 and line.startswith("┌")), len(lines))
    blank = lambda value: re.sub(r"[^\n]", " ", value.group())
    left = re.sub(r"\[[^\[\]]*\]|<[^<>]*>", blank, "\n".join(lines[:footer])).splitlines()
    return {row: lines[row] for row in range(3, len(left)) if re.search(r"[\[\]<>]", left[row])}


# A label that the browser counted as narrower than it is ran over its value.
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
