"""A new power-on password is kept by every way of saving it and by no other key; after each, a reset shows what was
kept."""

from pc import Pc
from setup_support import (answer_the_save_prompt, asks_for_the_password, create_password, enter_setup, give_the_password,
                           highlight, leave_and_answer, open_page, select)


def type_into_box(pc, prompt, *parts):
    """Parts are typed as text, or pressed where they are a list of keys."""
    pc.wait_for(prompt)
    for part in parts:
        pc.press(*part) if isinstance(part, list) else pc.type(part)


def remove_password(pc):
    """Starts on the front page and ends on the Security page."""
    open_page(pc, "Security", "Password Settings")
    select(pc, "Change POST Power-On Password")
    for prompt, typed in [("Please type in your old password", "sesame42\n"), ("Please type in your new password", "\n"),
                          ("Please re-enter your password to confirm", "\n")]:
        type_into_box(pc, prompt, typed)
    pc.wait_for("Create POST Power-On")


def test_a_new_password_is_kept_by_every_save_and_by_no_other_key(tmp_path):
    with Pc(tmp_path) as pc:
        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        answer_the_save_prompt(pc, "n")
        pc.reset()
        assert not asks_for_the_password(pc), "F10 then N"

        # While one password waits, an F10 in the box of another is no save, and the "y" after it is part of that one.
        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        select(pc, "Create BIOS Administrator Password")
        type_into_box(pc, "Enter BIOS Administrator Password", "ab", ["f10"], "y12345\n")
        type_into_box(pc, "Please re-enter your password to confirm", "aby12345\n")
        pc.wait_for("Change BIOS Administrator")
        pc.reset()
        assert not asks_for_the_password(pc), "F10 inside the password box"

        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        before = highlight(pc)
        pc.press("down")
        pc.wait_until(lambda: highlight(pc) not in (before, None), "the first key after the box")
        answer_the_save_prompt(pc, "down", "y")
        pc.reset()
        assert asks_for_the_password(pc), "F10, an arrow, then Y"
        give_the_password(pc, "sesame42")

        # Removed, and saved when the browser asks on leaving the page.
        enter_setup(pc)
        remove_password(pc)
        leave_and_answer(pc, "y")
        pc.reset()
        assert not asks_for_the_password(pc), "Esc, then Y"

        # Not saved on leaving the page, and saved when the setup program asks at its end.
        enter_setup(pc)
        create_password(pc, "POST Power-On", "sesame42")
        leave_and_answer(pc, "n")
        pc.press("esc")
        pc.wait_for("The password change has not been saved.")
        pc.press("ret")
        pc.wait_until(lambda: "has not been saved" not in pc.screen, "end of the question")
        pc.reset()
        assert asks_for_the_password(pc), "Esc, N, then save at the end"
        give_the_password(pc, "sesame42")

        # Discarding the page's changes leaves the removal waiting, and the Main page's own question saves it.
        enter_setup(pc)
        remove_password(pc)
        leave_and_answer(pc, "n")
        open_page(pc, "Main")
        resets = pc.resets
        select(pc, "Save Changes and Exit")
        pc.wait_for_reset(resets + 1)
        assert not asks_for_the_password(pc), "Save Changes and Exit"
