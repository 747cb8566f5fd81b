"""boardsim, as its user meets it."""

import json
import subprocess
from pathlib import Path

import pytest
from pc import BUILD

BOARD = Path(__file__).resolve().parents[2] / "boards/desktop-ddr4.toml"


def boardsim(*arguments, cwd=None):
    return subprocess.run([BUILD / "bin/boardsim", *arguments], capture_output=True, text=True, cwd=cwd, timeout=600)


@pytest.mark.parametrize("arguments, complaint", [
    (["absent.toml"], "absent.toml: cannot be read"),
    (["broken.toml"], "broken.toml:1: "),
    (["typo.toml"], 'typo.toml:1: expected no key "colour" here'),
    (["range.toml"], 'expected a number from 0 to 255 for "cores"'),
    (["no-cores.toml"], 'no-cores.toml:6: expected a number from 1 to 255 for "cores"'),
    (["no-threads.toml"], 'no-threads.toml:7: expected 1 or 2 for "threads_per_core"'),
    (["board-type.toml"], 'board-type.toml:48: expected a number from 0 to 7 for "board_type"'),
    ([BOARD, "--spd", "0=short.hex"], "short.hex:2: expected bytes of two hex digits"),
    ([BOARD, "--spd", "0=/dev/zero"], "/dev/zero: cannot be read"),
    ([BOARD, "--spd", "4=none"], "a slot from 0 to 3"),
    ([BOARD, "--boots", "cold,hot"], "hot"),
    ([BOARD, "--seed", "x"], "--seed"),
    ([BOARD, "--seed", "4294967296"], "--seed: expected a number from 0 to 4294967295"),
    ([BOARD, "--seed", "-1"], "--seed: expected a number from 0 to 4294967295"),
    ([BOARD, "--fault", "gremlins"], "gremlins"),
    (["lanes.toml"], 'lanes.toml:49: expected 0, 1, 2, 4 or 8 lanes for "peg_width_limit"'),
    (["offsets.toml"], 'offsets.toml:49: expected 3 values for "sa_voltage_offsets_mv"'),
    (["stolen.toml"], 'stolen.toml:49: expected 0, 4 to 60 in steps of 4, or a multiple of 32 up to 7648 for '
                      '"graphics_stolen_mb"'),
    (["rate.toml"], 'rate.toml:49: expected 0 or a data rate that the controller makes (the nearest is 1867) for '
                    '"data_rate_limit"'),
])
def test_bad_input_gives_one_line(tmp_path, arguments, complaint):
    (tmp_path / "broken.toml").write_text("[processor\n")
    (tmp_path / "typo.toml").write_text("colour = 1\n" + BOARD.read_text())
    for name, line, wrong in [("range", "cores = 4", "cores = 400"), ("no-cores", "cores = 4", "cores = 0"),
                              ("no-threads", "threads_per_core = 2", "threads_per_core = 0"),
                              ("board-type", "board_type = 1", "board_type = 255"),
                              ("lanes", "board_type = 1", "board_type = 1\npeg_width_limit = [16, 0, 0]"),
                              ("offsets", "board_type = 1", "board_type = 1\nsa_voltage_offsets_mv = [10]"),
                              ("stolen", "board_type = 1", "board_type = 1\ngraphics_stolen_mb = 34"),
                              ("rate", "board_type = 1", "board_type = 1\ndata_rate_limit = 1870")]:
        (tmp_path / f"{name}.toml").write_text(BOARD.read_text().replace(line, wrong))
    (tmp_path / "short.hex").write_text("000: 23 11\n002: 0c 3\n")
    run = boardsim(*arguments, cwd=tmp_path)
    assert (run.returncode, run.stdout, run.stderr.count("\n")) == (2, "", 1)
    assert complaint in run.stderr and len(run.stderr) < 200


def test_a_trace_that_cannot_be_written_is_bad_input():
    run = boardsim(BOARD, "--engine", "native", "--json", "--trace", "/dev/full")
    assert run.returncode == 2
    assert run.stderr == "boardsim: /dev/full: the trace was not written: No space left on device\n"


def test_a_rate_limit_as_modules_name_it_is_the_rate_it_means(tmp_path):
    board = tmp_path / "board.toml"
    board.write_text(BOARD.read_text().replace("board_type = 1", "board_type = 1\ndata_rate_limit = 1866"))
    run = boardsim(board, "--engine", "native", "--json")
    assert run.returncode == 0, run.stdout
    (boot,) = json.loads(run.stdout)["boots"]
    assert (boot["status"], boot["memory"]["data_rate"]) == ("EFI_SUCCESS", 1867)


def test_a_slot_without_terminations_is_explained(tmp_path):
    board = tmp_path / "board.toml"
    board.write_text(BOARD.with_name("mobile-ddr4.toml").read_text().replace("slot = 2", "slot = 3"))
    run = boardsim(board, "--engine", "native")
    assert run.returncode == 1
    assert "use slots 0 and 2 only" in run.stdout


# The fixtures take paths that no stock board takes: a P2SB hidden at reset, PEG ports held below what card and slot
# could do or turned off, small stolen memory that puts TSEG off its alignment, and mailbox commands that carry data.
# The shipped image boots them sound.
@pytest.mark.parametrize("fixture", ["hidden-p2sb-three-cards", "small-stolen-x1-port-off", "overclocked-ddr4"])
def test_a_fixture_boots_sound_on_the_image(fixture):
    run = boardsim(Path(__file__).with_name(f"{fixture}.toml"), "--json")
    assert run.returncode == 0, run.stdout
    (boot,) = json.loads(run.stdout)["boots"]
    assert (boot["status"], boot["traffic_ok"], boot["end_state_ok"]) == ("EFI_SUCCESS", True, True)
    assert "protocol_fault_count" not in boot and "unclaimed" not in boot, boot.get("unclaimed")
