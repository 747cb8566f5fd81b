"""An emulated PC that runs the shipped images on a stock UEFI firmware. Run this file to use it by hand."""

import argparse
import codecs
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import termios
import time
import tty
from pathlib import Path

import pyte

BUILD = Path(os.environ.get("VEY_BUILD", Path(__file__).resolve().parent.parent / "build"))
STOCK_CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
STOCK_VARIABLES = Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
STOCK_LOADER = Path("/usr/lib/systemd/boot/efi/systemd-bootx64.efi")

# Generous: the machine may be busy with other tests.
TIMEOUT = 120

# What xterm, tmux and the Linux console send for the keys that the firmware's menus use, by QEMU's name of the key.
# The first of each is what xterm sends; the firmware's serial console understands only few of these, so the launcher
# presses them on the PC's keyboard instead.
TERMINAL_KEYS = {
    "f1": ["\x1bOP", "\x1b[11~", "\x1b[[A"], "f2": ["\x1bOQ", "\x1b[12~", "\x1b[[B"],
    "f3": ["\x1bOR", "\x1b[13~", "\x1b[[C"], "f4": ["\x1bOS", "\x1b[14~", "\x1b[[D"],
    "f5": ["\x1b[15~", "\x1b[[E"], "f6": ["\x1b[17~"], "f7": ["\x1b[18~"], "f8": ["\x1b[19~"], "f9": ["\x1b[20~"],
    "f10": ["\x1b[21~"], "f11": ["\x1b[23~"], "f12": ["\x1b[24~"],
    "up": ["\x1b[A", "\x1bOA"], "down": ["\x1b[B", "\x1bOB"], "right": ["\x1b[C", "\x1bOC"],
    "left": ["\x1b[D", "\x1bOD"], "home": ["\x1b[H", "\x1bOH", "\x1b[1~", "\x1b[7~"],
    "end": ["\x1b[F", "\x1bOF", "\x1b[4~", "\x1b[8~"], "insert": ["\x1b[2~"], "delete": ["\x1b[3~"],
    "pgup": ["\x1b[5~"], "pgdn": ["\x1b[6~"],
    "esc": ["\x1b"], "ret": ["\r", "\n"], "backspace": ["\x7f", "\b"], "tab": ["\t"],
}
SEQUENCES = {sequence: key for key, sequences in TERMINAL_KEYS.items() for sequence in sequences}

UNSHIFTED = {" ": "spc", "-": "minus", "=": "equal", "[": "bracket_left", "]": "bracket_right", "\\": "backslash",
             ";": "semicolon", "'": "apostrophe", "`": "grave_accent", ",": "comma", ".": "dot", "/": "slash"}
SHIFTED = dict(zip('!@#$%^&*()_+{}|:"~<>?', [*"1234567890", "minus", "equal", "bracket_left", "bracket_right",
                                             "backslash", "semicolon", "apostrophe", "grave_accent", "comma", "dot",
                                             "slash"]))


def key_of_character(character):
    """QEMU's name for the key that types the character; None for one that the PC's keyboard lacks."""
    if character.isascii() and character.isalnum():
        return f"shift-{character.lower()}" if character.isupper() else character
    if character in UNSHIFTED:
        return UNSHIFTED[character]
    return f"shift-{SHIFTED[character]}" if character in SHIFTED else None


class TerminalKeys:
    """Turns what a terminal sends into QEMU's names of keys. An Escape is only known when nothing follows it soon, or
    when what follows begins no sequence: then it was the key, pressed quickly before another (or held down)."""

    def __init__(self):
        self._pending = ""

    def feed(self, text):
        keys = []
        for character in text:
            if self._pending == "\x1b" and not self._begins_sequence("\x1b" + character):
                keys.append("esc")
                self._pending = ""
            self._pending += character
            if self._pending.startswith("\x1b"):
                if self._pending in SEQUENCES and self._pending != "\x1b" and not self._continues():
                    keys.append(SEQUENCES[self._pending])
                    self._pending = ""
                elif not self._continues() and not self._unfinished_sequence():
                    # A sequence of a key that no menu uses.
                    self._pending = ""
                continue
            self._pending = ""
            key = SEQUENCES.get(character) or key_of_character(character)
            if key:
                keys.append(key)
        return keys

    def end(self):
        """Called when nothing more has come for a while."""
        pending, self._pending = self._pending, ""
        return ["esc"] if pending == "\x1b" else []

    def _unfinished_sequence(self):
        """A control sequence ends with a character from @ to ~."""
        introducer, rest = self._pending[:2], self._pending[2:]
        return introducer in ("\x1b[", "\x1bO") and not (rest and "@" <= rest[-1] <= "~")

    def _continues(self):
        return any(sequence.startswith(self._pending) and sequence != self._pending for sequence in SEQUENCES)

    @staticmethod
    def _begins_sequence(text):
        return any(sequence.startswith(text) for sequence in SEQUENCES)


def xterm_sends(key):
    """The text that xterm sends for a key that has QEMU's name, or for one character."""
    if key in TERMINAL_KEYS:
        return TERMINAL_KEYS[key][0]
    return next(chr(code) for code in range(32, 127) if key_of_character(chr(code)) == key)


def make_fat_image(image, files, megabytes=8):
    """A FAT volume that holds these files: a map of path to host file or bytes."""
    image.unlink(missing_ok=True)
    subprocess.run(["mformat", "-C", "-i", image, "-T", str(megabytes * 2048), "-h", "64", "-s", "32"], check=True)
    with tempfile.TemporaryDirectory() as tree:
        for path, source in files.items():
            target = Path(tree, path)
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(source if isinstance(source, bytes) else Path(source).read_bytes())
        subprocess.run(["mcopy", "-s", "-i", image, *Path(tree).iterdir(), "::"], check=True)


def make_gpt_disk(image, files, partition_guid="R"):
    """A disk whose one partition, from 1 MiB on, is an EFI system partition of 8 MiB with these files."""
    make_fat_image(image, files)
    image.write_bytes(bytes(1 << 20) + image.read_bytes() + bytes(1 << 20))
    subprocess.run(["/usr/sbin/sgdisk", "-n", "1:2048:+8M", "-t", "1:ef00", "-u", f"1:{partition_guid}", image],
                   check=True, stdout=subprocess.DEVNULL)
    return image


def loader_files(title, *paths):
    """Debian's boot loader under each of the paths, set to wait in a menu that shows the title."""
    return {**dict.fromkeys((*paths, "example.efi"), STOCK_LOADER),
            "loader/loader.conf": b"timeout menu-force\nauto-entries no\nauto-firmware no\n",
            "loader/entries/example.conf": f"title {title}\nefi /example.efi\n".encode()}


def sata_disk(image, port=0, model="Example Disk"):
    return ["-drive", f"if=none,id=sata{port},format=raw,file={image}",
            "-device", f"ide-hd,drive=sata{port},bus=ide.{port},model={model}"]


NETWORK_ADAPTER = ["-netdev", "user,id=net,restrict=on", "-device", "virtio-net-pci,netdev=net,romfile="]

# The firmware resets the PC's keyboard when it starts its driver, which drops every key pressed before, and then sets
# the keyboard's lights. QEMU logs both to a file, so that keys can wait until the PC takes them.
KEYBOARD_RESET, KEYBOARD_COMMAND, SET_LIGHTS = b"ps2_kbd_reset", b"ps2_write_keyboard", 0xED
# Without that log (another log file was asked for), keys go at once, as on a PC.
UNLOGGED_KEYBOARD = 5


def qemu_command(folder, files=None, code=STOCK_CODE):
    """Prepares the folder, whose variables are kept from one start to the next, and returns how to start QEMU."""
    folder.mkdir(parents=True, exist_ok=True)
    variables, disk = folder / "variables.fd", folder / "platform.img"
    if not variables.exists():
        shutil.copyfile(STOCK_VARIABLES, variables)
    volumes = {volume.name: volume for volume in (*BUILD.glob("images/*.fv"), *BUILD.glob("platform/*.fv"))}
    make_fat_image(disk, {**volumes, **(files or {})})
    # Started as a kernel, the boot core runs before the stock boot manager would rewrite the boot options its own way.
    return ["qemu-system-x86_64", "-machine", "q35", "-m", "256", "-nic", "none", "-display", "none",
            "-kernel", str(BUILD / "platform/BootCore.efi"), "-device", "VGA,xres=1024,yres=768,vgamem_mb=4",
            "-drive", f"if=pflash,format=raw,readonly=on,file={code}",
            "-drive", f"if=pflash,format=raw,file={variables}",
            "-drive", f"if=none,id=platform,format=raw,file={disk}",
            "-device", "virtio-blk-pci,drive=platform"]


class Pc:
    """Types on the PC's keyboard and reads its screen from the serial console. Every wait is bounded."""

    def __init__(self, folder, files=None, options=(), code=STOCK_CODE):
        self.folder = Path(folder)
        self.log = ""  # all that the serial port has sent
        self._screen = pyte.Screen(160, 60)
        self._stream = pyte.Stream(self._screen)
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self._serial, serial = socket.socketpair()
        monitor, qmp = socket.socketpair()
        self._keyboard_log = self.folder / "keyboard.log"
        self._keyboard_log.unlink(missing_ok=True)
        self._keyboard_trace, self._keyboard_lines, self._held_keys = None, b"", []
        self._keyboard_logged = self._keyboard_listens = False
        self._started = time.monotonic()
        self._process = subprocess.Popen(
            [*qemu_command(self.folder, files, code),
             "-trace", KEYBOARD_RESET.decode(), "-trace", KEYBOARD_COMMAND.decode(), "-D", str(self._keyboard_log),
             *options,
             "-chardev", f"socket,id=serial,fd={serial.fileno()}", "-serial", "chardev:serial",
             "-chardev", f"socket,id=qmp,fd={qmp.fileno()}", "-mon", "qmp,mode=control"],
            pass_fds=(serial.fileno(), qmp.fileno()), stdin=subprocess.DEVNULL)
        serial.close()
        qmp.close()
        monitor.settimeout(TIMEOUT)
        self._monitor = monitor.makefile("rw")
        self._resets = 0
        self.command("qmp_capabilities")

    @property
    def running(self):
        return self._process.poll() is None

    @property
    def serial(self):
        return self._serial

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._process.kill()
        self._process.wait()
        if self._keyboard_trace:
            self._keyboard_trace.close()

    def command(self, name, **arguments):
        print(json.dumps({"execute": name, "arguments": arguments}), file=self._monitor, flush=True)
        while True:
            answer = json.loads(self._monitor.readline())
            self._resets += answer.get("event") == "RESET"
            if "error" in answer:
                raise RuntimeError(answer["error"]["desc"])
            if "return" in answer:
                return answer["return"]

    @property
    def resets(self):
        self.command("query-status")
        return self._resets

    @property
    def screen(self):
        self._read(0)
        return "\n".join(line.rstrip() for line in self._screen.display).rstrip()

    def rows_on(self, background):
        """The numbers of the screen's rows that have text on this colour."""
        self._read(0)
        return [row for row, cells in sorted(self._screen.buffer.items())
                if any(cell.bg == background and cell.data != " " for cell in cells.values())]

    def _read(self, quiet):
        """Takes output until there has been none for this many seconds."""
        deadline = time.monotonic() + TIMEOUT
        while select.select([self._serial], [], [], quiet)[0] and time.monotonic() < deadline:
            data = self._serial.recv(65536)
            if not data:
                return
            text = self._decoder.decode(data)
            self.log += text
            self._stream.feed(text.replace("\x1b[=3h", ""))  # a mode that PC-ANSI sets before the switch
        self.release_keys()

    def wait_until(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            assert time.monotonic() < deadline and self._process.poll() is None, f"no {what}; the screen:\n{self.screen}"
            self._read(0.05)
        self._read(0.15)

    def wait_for(self, text):
        self.wait_until(lambda: text in self.screen, repr(text))

    def wait_for_reset(self, count):
        """Waits until the PC has been reset this many times in all, and forgets the old screen."""
        self.wait_until(lambda: self.resets >= count, "reset")
        self._screen.reset()

    def press(self, *keys):
        """Keys have QEMU's names: "f10", "ret", "esc", "down", "shift-a". Each is typed as xterm sends it."""
        for key in keys:
            self.send_from_terminal(xterm_sends(key))
            self._read(0.1)

    def type(self, text):
        for character in text:
            self.send_from_terminal(character)
            self._read(0.1)

    def send_from_terminal(self, text, keys=None):
        """What a terminal sent, as a whole: a lone Escape is the key."""
        keys = keys or TerminalKeys()
        for key in [*keys.feed(text), *keys.end()]:
            self.press_on_keyboard(key)

    def press_on_keyboard(self, key):
        """Held until the PC's firmware has set up its keyboard, as a person's key is meant: a press at any moment of
        the start counts."""
        self._held_keys.append(key)
        self.release_keys()

    def release_keys(self):
        while self._held_keys and self._keyboard_is_set_up():
            codes = [{"type": "qcode", "data": part} for part in self._held_keys.pop(0).split("-") if part]
            self.command("send-key", keys=codes, **{"hold-time": 20})

    def _keyboard_is_set_up(self):
        """Since the PC's last reset."""
        if self._keyboard_trace is None and self._keyboard_log.exists():
            self._keyboard_trace = open(self._keyboard_log, "rb")
        if self._keyboard_trace:
            self._keyboard_lines += self._keyboard_trace.read()
            *lines, self._keyboard_lines = self._keyboard_lines.split(b"\n")  # the rest of the last is on its way
            for line in lines:
                self._keyboard_logged = True
                if line.startswith(KEYBOARD_RESET):
                    self._keyboard_listens = False
                elif line.startswith(KEYBOARD_COMMAND) and line.split()[-1] == b"%d" % SET_LIGHTS:
                    self._keyboard_listens = True
        if not self._keyboard_logged:
            return time.monotonic() - self._started > UNLOGGED_KEYBOARD
        return self._keyboard_listens

    def reset(self):
        """Variables are kept."""
        before = self.resets
        self.command("system_reset")
        self.wait_for_reset(before + 1)

    def screenshot(self, file):
        self._read(0.3)
        self.command("screendump", filename=str(Path(file).resolve()), format="png")


def window_options():
    """A window draws every language with the platform's font; a terminal draws what its own font has."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return []
    known = subprocess.run(["qemu-system-x86_64", "-display", "help"], capture_output=True, text=True).stdout.split()
    return next((["-display", kind] for kind in ("gtk", "sdl") if kind in known), [])


# How long a terminal may take between the parts of what one key sends; an Escape alone is known after it.
ESCAPE_WAIT = 0.05

# Setup draws its pages on 100 columns and 31 rows.
WINDOW = os.terminal_size((100, 31))

HELP = """The PC's console is this terminal; Ctrl-A X switches the PC off.
While the PC starts, or in the startup menu that Esc opens:
  F1 System Information   F2 Diagnostics   F3 Option ROMs   F4, F6 the ME
  F9 Boot Menu   F10 BIOS Setup   F11 System Restore   F12 Network Boot
Arrows, Page Up and Down move; so do Home and End, but not in setup.
Enter chooses; Esc goes back. In setup, F9 loads the defaults and F10 saves."""


def fit_window():
    """Asks the terminal for the room that setup needs, and says so when it is not given."""
    size = shutil.get_terminal_size((0, 0))
    if size.columns >= WINDOW.columns and size.lines >= WINDOW.lines:
        return True
    if sys.stdout.isatty():
        sys.stdout.write(f"\x1b[8;{WINDOW.lines};{WINDOW.columns}t")  # xterm's request to resize the window
        sys.stdout.flush()
        time.sleep(0.3)
    size = shutil.get_terminal_size((0, 0))
    if size.columns >= WINDOW.columns and size.lines >= WINDOW.lines:
        return True
    print(f"Setup needs a terminal of {WINDOW.columns} columns and {WINDOW.lines} rows; this one has "
          f"{size.columns} and {size.lines}. Enlarge it, or the pages will be cut off.")
    return False


def serve_terminal(pc):
    """Shows the serial console, a UTF-8 terminal, here, and presses the keys that this terminal sends."""
    stdin, stdout = sys.stdin.fileno(), sys.stdout.fileno()
    saved = termios.tcgetattr(stdin) if os.isatty(stdin) else None
    if saved:
        tty.setraw(stdin, termios.TCSANOW)  # keeps what was typed before
    keys, command_key, watched = TerminalKeys(), False, [stdin, pc.serial]
    last_input = time.monotonic()
    try:
        while pc.running:
            ready = select.select(watched, [], [], ESCAPE_WAIT)[0]
            pc.release_keys()
            if pc.serial in ready:
                data = pc.serial.recv(65536)
                if not data:
                    return
                os.write(stdout, data)
            if stdin not in ready:
                # The PC may draw while the rest of a sequence is on its way: only a quiet terminal ends a key.
                if time.monotonic() - last_input >= ESCAPE_WAIT:
                    for key in keys.end():
                        pc.press_on_keyboard(key)
                continue
            last_input = time.monotonic()
            text = os.read(stdin, 1024).decode(errors="ignore")
            if not text:
                watched.remove(stdin)  # the end of what was piped in
            for character in text:
                if command_key:
                    command_key = False
                    if character in "xX":
                        return
                elif character == "\x01":
                    command_key = True
                    continue
                for key in keys.feed(character):
                    pc.press_on_keyboard(key)
    finally:
        if saved:
            termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
        os.write(stdout, b"\x1b[0m\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, epilog="Further options go to QEMU.", allow_abbrev=False)
    parser.add_argument("--folder", type=Path, default=BUILD / "pc", help="keeps the settings")
    arguments, options = parser.parse_known_args()
    print(HELP)
    if not fit_window() and sys.stdin.isatty():
        try:
            input("Press Enter to start all the same. ")
        except EOFError:  # Ctrl-D: the person would rather not
            print()
            sys.exit(1)
    disk = arguments.folder / "example.img"
    arguments.folder.mkdir(parents=True, exist_ok=True)
    if not disk.exists():
        make_gpt_disk(disk, loader_files("Example System", "EFI/BOOT/BOOTX64.EFI", "EFI/Vey/SystemRecovery/bootmgfw.efi"))
    with Pc(arguments.folder, options=[*sata_disk(disk), *NETWORK_ADAPTER, *window_options(), *options]) as pc:
        serve_terminal(pc)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        print()
        sys.exit(130)  # Ctrl-C, before the PC has this terminal, ends the launcher as a shell reports it
