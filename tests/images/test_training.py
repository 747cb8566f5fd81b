"""Whole boots against the hidden channel."""

import json
import subprocess
from pathlib import Path

import pytest
from pc import BUILD

BOARDS = sorted((Path(__file__).resolve().parents[2] / "boards").glob("*.toml"))
ALLOWED_ERRORS = {"receive_enable": 4, "write_strobe": 4, "read_timing": 3, "write_timing": 3,
                  "read_vref": 4, "write_vref": 4}
RECEIVE_ENABLE_TRAINING = 0xDD2B

each_board = pytest.mark.parametrize("board", BOARDS, ids=lambda path: path.stem)


def boots(board, *options):
    command = [BUILD / "bin/boardsim", board, "--engine", "native", "--json", *options]
    return json.loads(subprocess.run(command, capture_output=True, timeout=600).stdout)["boots"]


@each_board
@pytest.mark.parametrize("seed", ["2", "25", "4711"])
def test_one_training_serves_every_later_boot(board, seed):
    for boot in boots(board, "--seed", seed, "--boots", "cold,fast,warm,s3"):
        assert (boot["status"], boot["traffic_ok"], boot["end_state"]) == ("EFI_SUCCESS", True, []), boot["mode"]
        assert (RECEIVE_ENABLE_TRAINING in boot["post_codes"]) == (boot["mode"] == "cold")
        for quantity, allowed in ALLOWED_ERRORS.items():
            assert boot["worst_error"][quantity] <= allowed, (boot["mode"], quantity)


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
