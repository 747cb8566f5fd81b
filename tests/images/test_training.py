"""Whole boots against the hidden channel."""

import json
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest
from pc import BUILD

BOARDS = sorted((Path(__file__).resolve().parents[2] / "boards").glob("*.toml"))
RECEIVE_ENABLE_TRAINING = 0xDD2B


def allowed_errors(technology):
    """How far from the truth each quantity may end, in register steps, by what the training steps can resolve.
    The technology is named as boardsim names it: DDR4, DDR3L or LPDDR3."""
    return {
        # The gate walks to the first strobe edge one tick at a time and then steps back half a clock exactly; the
        # recentring of its window, which is symmetric about that point, keeps it there.
        "receive_enable": 0,
        # Leveling moves the strobe two ticks at a time, so the first delay that sees the clock high lies at most one
        # tick past it; later steps move it only by whole clocks.
        "write_strobe": 1,
        # The byte's strobe is centred in whole steps on eyes whose centres fall on half steps (0.5); the per-bit
        # deskew does the same for the middle of its bits (0.5); and the rising and falling strobes are centred
        # apart, each within half a step, which spreads their sampling points by up to 0.5.
        "read_timing": 1.5,
        # The same, with one strobe edge.
        "write_timing": 1,
        # The per-bit deskew is the last step to move it, after every termination has been chosen. It centres the
        # lane's level for each rank in turn, in codes of two steps, and that rank's bit comparators at the level it
        # left; the passes over all ranks that follow put the shared level in the middle of the window the ranks have
        # in common. The ranks read through one receiver, so their own passes end within a code of each other and the
        # shared middle among them: a rank's bits can end one code (2) from the level at which they were centred.
        # A bit's edges are found in comparator steps of two and the bit is moved by their rounded middle, so it ends
        # within a comparator step of its centre (below 2).
        "read_vref": 4,
        # A DDR4 device is centred on its own eye from edges found at three timing points, each to within a step (1);
        # its level moves in whole steps (0.5), on a swing whose middle the terminations move by fractions of a step
        # (0.5). Otherwise one generator serves a channel, and the level that its lanes' windows share lies between
        # two of their centres, which the draw puts within four steps of each other.
        "write_vref": 2 if technology == "DDR4" else 4,
        # Each command edge is found to the tick by bisection, and a window symmetric about a whole tick has its
        # centre on it. On LPDDR3 a command group serves devices on both clocks, and the shared phase lies between the
        # centres that the two clocks give it: half their distance from each, which the clocks' own training leaves
        # at two ticks at most.
        "command": 1 if technology == "LPDDR3" else 0,
        # The same search. The two ranks of a second DIMM share one control phase, and their best phases are drawn
        # up to two ticks apart, so the centre of what both windows share is within a tick of each. On LPDDR3 a chip
        # select also serves both clocks, whose devices' best phases lie up to two ticks further apart.
        "control": 2 if technology == "LPDDR3" else 1,
    }


def assert_near_the_truth(boot, where):
    assert (boot["status"], boot["traffic_ok"], boot["end_state"]) == ("EFI_SUCCESS", True, []), where
    # A read that no device claims returns all ones, which the firmware may take for an answer.
    assert (boot.get("protocol_faults", []), boot.get("unclaimed", [])) == ([], []), where
    for quantity, allowed in allowed_errors(boot["memory"]["technology"]).items():
        assert boot["worst_error"][quantity] <= allowed, (where, quantity, boot["worst_error"][quantity])

each_board = pytest.mark.parametrize("board", BOARDS, ids=lambda path: path.stem)


def boots(board, *options):
    command = [BUILD / "bin/boardsim", board, "--engine", "native", "--json", *options]
    return json.loads(subprocess.run(command, capture_output=True, timeout=600).stdout)["boots"]


@each_board
@pytest.mark.parametrize("seed", ["2", "25", "4711"])
def test_one_training_serves_every_later_boot(board, seed):
    for boot in boots(board, "--seed", seed, "--boots", "cold,fast,warm,s3"):
        assert_near_the_truth(boot, boot["mode"])
        assert (RECEIVE_ENABLE_TRAINING in boot["post_codes"]) == (boot["mode"] == "cold")


def test_ranks_whose_bits_were_centred_a_code_apart_stay_near_the_truth():
    """Two ranks of one DIMM whose read Vref passes round to neighbouring codes."""
    (boot,) = boots(Path(__file__).with_name("three-dimms-ddr4.toml"), "--seed", "738")
    assert_near_the_truth(boot, "three DIMMs")
    assert boot["worst_error"]["read_vref"] > 3, "the board no longer shows a rank centred a code away"


CORNERS = {"round trip at a half-clock edge", "round trips far apart on the two channels",
           "eyes moved with the terminations", "compensation code near a field end"}
STRADDLE = "x16 bytes straddle a clock"


def with_x16_devices(board, folder):
    """The board with every module built of x16 devices, which have no ECC."""
    text = board.read_text().replace("device_width = 8", "device_width = 16").replace("device_width = 32",
                                                                                     "device_width = 16")
    variant = folder / f"{board.stem}-x16.toml"
    variant.write_text(text.replace("ecc = true", "ecc = false"))
    return variant


@pytest.mark.parametrize("board, x16", [(board, False) for board in BOARDS] + [
    (BOARDS[0], True), (BOARDS[3], True)], ids=lambda value: getattr(value, "stem", "x16" if value else ""))
def test_many_seeds_meet_every_corner_and_stay_near_the_truth(tmp_path, board, x16):
    file = with_x16_devices(board, tmp_path) if x16 else board
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        cold = list(pool.map(lambda seed: boots(file, "--seed", str(seed))[0], range(1, 101)))
    for seed, boot in enumerate(cold, 1):
        assert_near_the_truth(boot, seed)
    met = {corner for boot in cold for corner in boot["corners"]}
    has_x16 = "device_width = 16" in file.read_text()
    assert met == CORNERS | ({STRADDLE} if has_x16 else set())


@each_board
def test_nothing_gets_through_without_training(board):
    for seed in range(1, 6):
        assert not boots(board, "--seed", str(seed), "--fault", "training-off")[0]["traffic_ok"]


@each_board
def test_a_dead_lane_ends_the_boot_at_the_first_step_that_reads(board):
    (boot,) = boots(board, "--fault", "dead-lane")
    assert boot["status"] == "EFI_DEVICE_ERROR"
    first_read = {"desktop-ddr3l": 0xDD28, "mobile-lpddr3": RECEIVE_ENABLE_TRAINING}.get(board.stem, 0xDD4C)
    assert boot["post_codes"][-2:] == [first_read, first_read | 0x80]
