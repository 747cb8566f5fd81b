"""An emulated PC that runs the shipped images on a stock UEFI firmware. Run this file to use it by hand."""

import argparse
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time
from pathlib import Path

import pyte

BUILD = Path(os.environ.get("VEY_BUILD", Path(__file__).resolve().parent.parent / "build"))
STOCK_CODE = Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
STOCK_VARIABLES = Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
STOCK_LOADER = Path("/usr/lib/systemd/boot/efi/systemd-bootx64.efi")

# Generous: the machine may be busy with other tests.
TIMEOUT = 120

KEY_NAMES = {" ": "spc", "\n": "ret", "-": "minus", ".": "dot", "/": "slash", "!": "shift-1", "@": "shift-2"}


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
        self._serial, serial = socket.socketpair()
        monitor, qmp = socket.socketpair()
        self._process = subprocess.Popen(
            [*qemu_command(self.folder, files, code), *options,
             "-chardev", f"socket,id=serial,fd={serial.fileno()}", "-serial", "chardev:serial",
             "-chardev", f"socket,id=qmp,fd={qmp.fileno()}", "-mon", "qmp,mode=control"],
            pass_fds=(serial.fileno(), qmp.fileno()), stdin=subprocess.DEVNULL)
        serial.close()
        qmp.close()
        monitor.settimeout(TIMEOUT)
        self._monitor = monitor.makefile("rw")
        self._resets = 0
        self.command("qmp_capabilities")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._process.kill()
        self._process.wait()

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
            text = self._serial.recv(65536).decode("cp437")
            if not text:
                return
            self.log += text
            self._stream.feed(text.replace("\x1b[=3h", ""))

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
        """Keys have QEMU's names: "f10", "ret", "esc", "down", "shift-a"."""
        for key in keys:
            codes = [{"type": "qcode", "data": part} for part in key.split("-")]
            self.command("send-key", keys=codes, **{"hold-time": 20})
            self._read(0.1)

    def type(self, text):
        self.press(*(KEY_NAMES.get(c, f"shift-{c.lower()}" if c.isupper() else c) for c in text))

    def reset(self):
        """Variables are kept."""
        before = self.resets
        self.command("system_reset")
        self.wait_for_reset(before + 1)

    def screenshot(self, file):
        self._read(0.3)
        self.command("screendump", filename=str(Path(file).resolve()), format="png")


def window_options():
    """A window shows every language; a terminal only what the serial console can send."""
    if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        return []
    known = subprocess.run(["qemu-system-x86_64", "-display", "help"], capture_output=True, text=True).stdout.split()
    return next((["-display", kind] for kind in ("gtk", "sdl") if kind in known), [])


def main():
    parser = argparse.ArgumentParser(description=__doc__, epilog="Further options go to QEMU.")
    parser.add_argument("--folder", type=Path, default=BUILD / "pc", help="keeps the settings")
    arguments, options = parser.parse_known_args()
    print("The PC's console is this terminal. Ctrl-A X switches it off.")
    command = qemu_command(arguments.folder)
    disk = arguments.folder / "example.img"
    if not disk.exists():
        make_gpt_disk(disk, loader_files("Example System", "EFI/BOOT/BOOTX64.EFI", "EFI/Vey/SystemRecovery/bootmgfw.efi"))
    command += [*sata_disk(disk), *NETWORK_ADAPTER, *window_options(), "-serial", "mon:stdio", *options]
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()
