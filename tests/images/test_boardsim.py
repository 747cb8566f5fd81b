"""boardsim, as its user meets it."""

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
    ([BOARD, "--spd", "0=short.hex"], "short.hex:2: expected bytes of two hex digits"),
    ([BOARD, "--spd", "4=none"], "a slot from 0 to 3"),
    ([BOARD, "--boots", "cold,hot"], "hot"),
    ([BOARD, "--seed", "x"], "--seed"),
    ([BOARD, "--fault", "gremlins"], "gremlins"),
])
def test_bad_input_gives_one_line(tmp_path, arguments, complaint):
    (tmp_path / "broken.toml").write_text("[processor\n")
    (tmp_path / "typo.toml").write_text("colour = 1\n" + BOARD.read_text())
    (tmp_path / "range.toml").write_text(BOARD.read_text().replace("cores = 4", "cores = 400"))
    (tmp_path / "short.hex").write_text("000: 23 11\n002: 0c 3\n")
    run = boardsim(*arguments, cwd=tmp_path)
    assert (run.returncode, run.stdout, run.stderr.count("\n")) == (2, "", 1)
    assert complaint in run.stderr


def test_a_slot_without_terminations_is_explained(tmp_path):
    board = tmp_path / "board.toml"
    board.write_text(BOARD.with_name("mobile-ddr4.toml").read_text().replace("slot = 2", "slot = 3"))
    run = boardsim(board, "--engine", "native")
    assert run.returncode == 1
    assert "use slots 0 and 2 only" in run.stdout
