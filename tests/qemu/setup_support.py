"""Moves through the setup pages as a user does."""

import re
from pathlib import Path

import polib
import pytest
from boot_support import choose
from compile_strings import is_wide

PROJECT = Path(__file__).resolve().parents[2]

# The browser wraps longer prompts.
PROMPT_START = 24

in_two_languages = pytest.mark.parametrize("language", ["English", "Deutsch"])

# A language by its name in the list of languages.
TRANSLATIONS = {"Deutsch": "de-DE", "Simplified Chinese": "zh-CN", "Japanese": "ja-JA"}


def speak(pc, language):
    """Chooses the language in the startup menu, and gives the function that translates a text of the pages."""
    if language == "English":
        return str
    choose(pc, "Select Language")
    choose(pc, language)
    catalogs = [f"{folder}/translations/{TRANSLATIONS[language]}.po" for folder in ("dxe/setup_pages", "platform/dxe")]
    known = {
        entry.msgid: entry.msgstr
        for catalog in catalogs
        for entry in polib.pofile(str(PROJECT / catalog)).translated_entries()
    }
    return lambda text: known.get(text, text)


def leading_columns(text, columns):
    """The start of the text that takes at most this many columns of a terminal."""
    for length, letter in enumerate(text):
        columns -= 2 if is_wide(letter) else 1
        if columns < 0:
            return text[:length]
    return text


def pattern(text):
    return re.compile(re.escape(text))


def highlight(pc):
    """The row and the text of the line that the browser draws on black, between its title and its list of keys."""
    rows = pc.rows_on("black")
    lines = pc.screen.splitlines()
    footer = next((row for row, line in enumerate(lines) if row > 2 and line.startswith("┌")), 0)
    return next(((row, lines[row]) for row in rows if 2 < row < footer), None)


def select(pc, text, key="ret"):
    wanted = pattern(leading_columns(text, PROMPT_START).strip())
    pc.wait_until(lambda: highlight(pc), "highlight")
    for _ in range(40):
        before = highlight(pc)
        if wanted.search(before[1]):
            return pc.press(key)
        pc.press("down")
        pc.wait_until(lambda: highlight(pc) not in (before, None), "move of the highlight")
    raise AssertionError(f"cannot reach {text!r}:\n{pc.screen}")


def wait_for_title(pc, title):
    """The title is drawn before the old page is wiped, and the list of keys after the new one."""
    wanted = pattern(title)

    def drawn():
        shown = any(wanted.fullmatch(line.strip(" │")) for line in pc.screen.splitlines()[:3])
        return shown and "Esc=" in wanted.split(pc.log[-20000:])[-1]

    pc.wait_until(drawn, repr(title))


def open_page(pc, link, title=None):
    select(pc, link)
    wait_for_title(pc, title or link)


def leave(pc, parent):
    pc.press("esc")
    wait_for_title(pc, parent)


def enter_setup(pc, title="BIOS Setup"):
    pc.wait_for("(F10)")
    pc.press("f10")
    wait_for_title(pc, title)


def create_password(pc, which, password, say=str):
    """Creates the "BIOS Administrator" or the "POST Power-On" password; starts on the front page and ends on the
    Security page. `say` translates."""
    open_page(pc, say("Security"), say("Password Settings"))
    select(pc, say(f"Create {which} Password"))
    for prompt in (f"Enter {which} Password", "Please re-enter your password to confirm"):
        pc.wait_for(say(prompt))
        pc.type(password + "\n")
    changed = pattern(say(f"Change {which} Password")[:PROMPT_START])
    pc.wait_until(lambda: changed.search(pc.screen), "password")


def create_admin_password(pc, password, say=str):
    """Starts and ends on the front page, and saves the password on the way."""
    create_password(pc, "BIOS Administrator", password, say)
    leave_and_answer(pc, "y", say("BIOS Setup"))


# The browser's own texts are in English only.
LEAVE_PROMPT = "Save Changes and exit?"


def leave_and_answer(pc, key, parent="BIOS Setup"):
    """Leaves a form set in which something changed: the browser asks whether to save it first."""
    pc.press("esc")
    pc.wait_for(LEAVE_PROMPT)
    pc.press(key)
    wait_for_title(pc, parent)


SAVE_PROMPT = "Save configuration changes?"


def asks_for_the_password(pc):
    """After a reset: whether the PC asks for the power-on password before it offers its keys."""
    pc.wait_until(lambda: "Enter the password." in pc.screen or "(F10)" in pc.screen, "the start")
    return "Enter the password." in pc.screen


def give_the_password(pc, password):
    pc.type(password + "\n")
    pc.wait_for("(F10)")


def answer_the_save_prompt(pc, *keys):
    pc.press("f10")
    pc.wait_for(SAVE_PROMPT)
    pc.press(*keys)
    pc.wait_until(lambda: SAVE_PROMPT not in pc.screen, "end of the prompt")
