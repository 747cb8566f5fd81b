"""Measures the firmware against its budgets, and cold-boots many different boards. A benchmark: it never fails."""

import argparse
import json
import random
import re
import subprocess
import tempfile
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from pc import BUILD, Pc

BOARDS = sorted((Path(__file__).resolve().parent.parent / "boards").glob("*.toml"))
IMAGE_BUDGETS_KIB = {"SiliconInitPei": 256, "BootFlowDriver": 96, "PreBootLauncher": 64, "ConfigFormsDriver": 640}
SPEEDS = {"ddr4": [1866, 2133, 2400], "ddr3l": [1333, 1600], "lpddr3": [1600, 1866, 2133]}
XMP_SPEEDS = {"ddr4": 2666, "ddr3l": 1866}


def boardsim(board, *options):
    """The boots, and the seconds that they took on this machine."""
    start = time.monotonic()
    run = subprocess.run([BUILD / "bin/boardsim", board, "--json", *options], capture_output=True, text=True)
    return json.loads(run.stdout)["boots"], time.monotonic() - start


def figure(name, value, budget, unit):
    print(f"  {name:<58}{value:>9.1f} {unit:<4} budget {budget}{'' if value <= budget else '  OVER'}")


def print_board_figures(board):
    print(f"\n{board.stem}")
    boots, _ = boardsim(board, "--engine", "native", "--boots", "cold,fast,warm,s3")
    for boot in boots:
        total, waits = boot["time_us"] / 1000, boot["wait_us"] / 1000
        print(f"  {boot['mode']:<5} {total:>9.1f} ms of virtual time: {waits:.1f} in waits, "
              f"{total - waits:.1f} in {boot['accesses']} bus accesses")
    figure("bus accesses of a fast boot, against a cold one", 100 * boots[1]["accesses"] / boots[0]["accesses"], 5, "%")
    figure("cold boot on this machine, native engine", boardsim(board, "--engine", "native")[1], 2, "s")
    (cold,), seconds = boardsim(board)
    figure("cold boot on this machine, image engine", seconds, 45, "s")
    figure("stack", cold["stack_bytes"] / 1024, 128, "KiB")
    figure("stack and pool", (cold["stack_bytes"] + cold["pool_bytes"]) / 1024, 256, "KiB")


def print_figures():
    for name, budget in IMAGE_BUDGETS_KIB.items():
        figure(name, (BUILD / f"images/{name}.efi").stat().st_size / 1024, budget, "KiB")
    with tempfile.TemporaryDirectory() as folder:
        start = time.monotonic()
        with Pc(folder) as pc:
            pc.wait_for("Startup Menu")
        figure("start of QEMU to the startup menu", time.monotonic() - start, 10, "s")
    for board in BOARDS:
        print_board_figures(board)


def print_test_time(jobs):
    print()
    start = time.monotonic()
    subprocess.run(["ctest", "--test-dir", BUILD, "--parallel", str(jobs)], capture_output=True)
    figure("the tests, once built", (time.monotonic() - start) / 60, 10, "min")


def with_other_modules(board, seed):
    """The board's file, with a population drawn from the seed."""
    text, draw = board.read_text(), random.Random(seed)
    technology = re.search(r'technology = "(\w+)"', text)[1]
    desktop, soldered = board.stem.startswith("desktop"), technology == "lpddr3"
    ecc, xmp = desktop and draw.random() < 0.25, desktop and draw.random() < 0.2
    slots = [slot for channel in draw.choice([[0, 1], [0, 1], [0, 1], [0], [1]])
             for slot in range(2 * channel, 2 * channel + (draw.choice([1, 2]) if desktop else 1))]

    def module():
        width = draw.choice([16, 32]) if soldered else 8 if ecc else draw.choice([8, 16])
        ranks = draw.choice([1, 2])
        return {"ranks": ranks, "device_width": width, "density_gbit": draw.choice([4, 8]),
                "mirrored": not soldered and ranks == 2 and draw.random() < 0.5}

    common = {"technology": technology, "speed": draw.choice(SPEEDS[technology]), "ecc": ecc, "soldered": soldered}
    common |= {"xmp_speed": XMP_SPEEDS[technology]} if xmp else {}
    same = module()  # soldered devices are all alike
    text = re.sub(r"\[\[dimm\]\]\n(.+\n)+", "", text).replace("[policy]\n", f"[policy]\nxmp = {json.dumps(xmp)}\n")
    for slot in slots:
        keys = {"slot": slot} | common | (same if soldered else module())
        text += "\n[[dimm]]\n" + "".join(f"{key} = {json.dumps(value)}\n" for key, value in keys.items())
    return text


def print_many_boards(seeds, jobs):
    folder = BUILD / "bench"
    folder.mkdir(exist_ok=True)

    def cold_boot(board, seed):
        file = folder / f"{board.stem}-{seed}.toml"
        file.write_text(with_other_modules(board, seed))
        return file, boardsim(file, "--engine", "native", "--seed", str(seed))[0][0]

    print(f"\nCold boots of {seeds} seeds on each board, with other modules each time; the boards are in {folder}")
    for board in BOARDS:
        with ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda seed: cold_boot(board, seed), range(1, seeds + 1)))
        good = [boot for _, boot in results if boot["traffic_ok"]]
        worst = {name: max(boot["worst_error"][name] for boot in good) for name in (good[0]["worst_error"] if good else [])}
        sound = sum(boot["end_state_ok"] and "protocol_faults" not in boot for _, boot in results)
        print(f"  {board.stem}: {len(good)} of {seeds} carry traffic, {sound} end as later phases need; worst errors:",
              ", ".join(f"{name} {steps:g}" for name, steps in worst.items()))
        corners = Counter(corner for _, boot in results for corner in boot.get("corners", []))
        print("    corners met:", ", ".join(f"{corner} {count}" for corner, count in sorted(corners.items())))
        for file, boot in results:
            if not boot["traffic_ok"]:
                broken = "".join(f"; {rule}" for rule in boot["dram_rules_broken"][:2])
                print(f"    {file.name}: {boot['status']}, last POST code {boot['post_codes'][-1]:04X}{broken}")
            elif not boot["end_state_ok"] or "protocol_faults" in boot:
                print(f"    {file.name}:", (boot["end_state"] + boot.get("protocol_faults", []))[0])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--seeds", type=int, default=250)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", choices=["figures", "tests", "boards"])
    arguments = parser.parse_args()
    if arguments.only in (None, "figures"):
        print_figures()
    if arguments.only in (None, "tests"):
        print_test_time(arguments.jobs)
    if arguments.only in (None, "boards"):
        print_many_boards(arguments.seeds, arguments.jobs)


if __name__ == "__main__":
    main()
