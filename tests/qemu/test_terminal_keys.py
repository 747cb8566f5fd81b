"""What terminals send for the keys that the menus use, as the launcher presses them on the PC's keyboard."""

import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import threading
import time

import pc
import pytest
from pc import TERMINAL_KEYS, TerminalKeys, serve_terminal, xterm_sends


@pytest.mark.parametrize("sent, pressed", [
    ("\x1bOP\x1bOQ\x1bOR\x1bOS", ["f1", "f2", "f3", "f4"]),  # xterm and tmux
    ("\x1b[15~\x1b[17~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", ["f5", "f6", "f9", "f10", "f11", "f12"]),
    ("\x1b[[A\x1b[[E\x1b[11~", ["f1", "f5", "f1"]),  # the Linux console, and rxvt
    ("\x1b[A\x1bOB\x1b[H\x1b[4~\x1b[5~", ["up", "down", "home", "end", "pgup"]),  # both cursor modes
    ("Ab1-!\r\x7f", ["shift-a", "b", "1", "minus", "shift-1", "ret", "backspace"]),
    ("\x1b[99~y", ["y"]),  # a sequence that no menu knows is dropped whole
    # Escape pressed quickly before a key that begins no sequence, or held down, is still pressed.
    ("\x1by", ["esc", "y"]),
    ("\x1b\x1b\x1b", ["esc", "esc", "esc"]),
    ("\x1b\x1b[21~\x1b", ["esc", "f10", "esc"]),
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


class RelayedPc:
    """What the relay needs of a PC: its serial port, and a keyboard that notes the keys as they come."""

    def __init__(self):
        self.serial, self.screen = socket.socketpair()
        self.pressed = []
        self.running = True

    def press_on_keyboard(self, key):
        self.pressed.append(key)

    def release_keys(self):
        pass


def test_the_relay_waits_for_the_rest_of_a_key_while_the_pc_draws(monkeypatch):
    monkeypatch.setattr(pc, "ESCAPE_WAIT", 0.5)
    terminal, typed = os.pipe()
    monkeypatch.setattr(sys, "stdin", os.fdopen(terminal, "rb", buffering=0))
    monkeypatch.setattr(sys, "stdout", open(os.devnull, "w"))
    relayed = RelayedPc()
    relay = threading.Thread(target=serve_terminal, args=(relayed,))
    relay.start()
    os.write(typed, b"\x1b[2")
    time.sleep(0.1)
    relayed.screen.send(b"\x1b[2J")
    time.sleep(0.1)
    os.write(typed, b"1~\x1b")
    time.sleep(1)  # a lone Escape is the key once the terminal has been quiet
    relayed.screen.close()
    relay.join(5)
    os.close(typed)
    assert relayed.pressed == ["f10", "esc"]


def test_a_key_typed_before_the_relay_starts_is_pressed(monkeypatch):
    """While the launcher prepares the PC the terminal is still in line mode; what was typed then is a press too."""
    terminal, pane = os.openpty()
    os.write(terminal, b"\x1b[20~")  # F9, typed at the launcher's first line
    time.sleep(0.1)
    monkeypatch.setattr(sys, "stdin", os.fdopen(pane, "rb", buffering=0))
    monkeypatch.setattr(sys, "stdout", open(os.devnull, "w"))
    relayed = RelayedPc()
    relay = threading.Thread(target=serve_terminal, args=(relayed,))
    relay.start()
    time.sleep(0.5)
    relayed.screen.close()
    relay.join(5)
    os.close(terminal)
    assert relayed.pressed == ["f9"]


def take_terminal():
    """The pane becomes the launcher's own terminal, whose Ctrl-C interrupts it (as from a shell, even where the test
    runner ignores the interrupt)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


@pytest.mark.parametrize("typed, status", [(b"\x03", 130), (b"\x04", 1)])  # Ctrl-C, Ctrl-D
def test_the_size_prompt_ends_quietly(tmp_path, typed, status):
    terminal, pane = os.openpty()
    fcntl.ioctl(pane, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    launcher = subprocess.Popen([sys.executable, pc.__file__, "--folder", str(tmp_path)], stdin=pane, stdout=pane,
                                stderr=pane, preexec_fn=take_terminal)
    os.close(pane)
    shown = b""
    while b"start all the same" not in shown:
        assert select.select([terminal], [], [], 30)[0], shown
        shown += os.read(terminal, 4096)
    os.write(terminal, typed)
    assert launcher.wait(30) == status
    while select.select([terminal], [], [], 0.2)[0]:
        try:
            shown += os.read(terminal, 4096)
        except OSError:  # the launcher has closed its side
            break
    os.close(terminal)
    assert b"Traceback" not in shown
