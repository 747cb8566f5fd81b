"""The Security page's action that restores its factory defaults asks before it clears the passwords, as its link's
form does."""

from pc import Pc
from setup_support import (answer_the_save_prompt, asks_for_the_password, create_password, enter_setup, give_the_password,
                           open_page, select)


def test_the_restore_action_asks_before_it_clears(tmp_path):
    with Pc(tmp_path) as pc:
        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        answer_the_save_prompt(pc, "y")

        # The link to the confirmation comes first, then the action; "No" is first in the question.
        select(pc, "System Management Command", key="down")
        for answer in (["ret"], ["esc"]):
            pc.press("down", "ret")
            pc.wait_for("> No")
            pc.press(*answer)
            pc.wait_until(lambda: "> No" not in pc.screen, "end of the question")
            pc.press("up")
        pc.reset()
        assert asks_for_the_password(pc), "No, and Esc"
        give_the_password(pc, "sesame42")

        enter_setup(pc)
        open_page(pc, "Security", "Password Settings")
        select(pc, "System Management Command", key="down")
        resets = pc.resets
        pc.press("down", "ret")
        pc.wait_for("> No")
        pc.press("down", "ret")
        pc.wait_for_reset(resets + 1)
        assert not asks_for_the_password(pc), "Yes"
