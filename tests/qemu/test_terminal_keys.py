"""What terminals send for the keys that the menus use, as the launcher presses them on the PC's keyboard."""

import pytest
from pc import TERMINAL_KEYS, TerminalKeys, xterm_sends


@pytest.mark.parametrize("sent, pressed", [
    ("\x1bOP\x1bOQ\x1bOR\x1bOS", ["f1", "f2", "f3", "f4"]),  # xterm and tmux
    ("\x1b[15~\x1b[17~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", ["f5", "f6", "f9", "f10", "f11", "f12"]),
    ("\x1b[[A\x1b[[E\x1b[11~", ["f1", "f5", "f1"]),  # the Linux console, and rxvt
    ("\x1b[A\x1bOB\x1b[H\x1b[4~\x1b[5~", ["up", "down", "home", "end", "pgup"]),  # both cursor modes
    ("Ab1-!\r\x7f", ["shift-a", "b", "1", "minus", "shift-1", "ret", "backspace"]),
    ("\x1bx\x1b[99~y", ["y"]),  # Alt and a key, and a sequence that no menu knows, are dropped whole
])
def test_sequences(sent, pressed):
    keys = TerminalKeys()
    assert keys.feed(sent) + keys.end() == pressed


def test_escape_is_known_when_nothing_follows():
    keys = TerminalKeys()
    assert keys.feed("\x1b") == [] and keys.end() == ["esc"]
    # Split across two reads, a sequence is still one key.
    assert keys.feed("\x1b[2") == [] and keys.feed("1~") == ["f10"] and keys.end() == []


def test_every_key_that_tests_press_is_typed_as_xterm_sends_it():
    for key in [*TERMINAL_KEYS, "y", "shift-a", "minus", "shift-1", "spc"]:
        keys = TerminalKeys()
        assert keys.feed(xterm_sends(key)) + keys.end() == [key]
