"""The reference platform's own texts, in the language that is chosen, from the moment it is chosen."""

from boot_support import choose
from pc import Pc


def test_boxes_and_dialogs_follow_a_new_language_at_once(tmp_path):
    with Pc(tmp_path) as pc:
        choose(pc, "Select Language")
        choose(pc, "Deutsch")
        for key, shown in [("f2", "Testergebnisse"), ("f3", "Gerät 1234:1111"), ("f9", "Startgerät wählen")]:
            pc.wait_for("(F10)")
            pc.press(key)
            pc.wait_for(shown)
            pc.press("esc")
        # A box's button too.
        pc.wait_for("(F10)")
        choose(pc, "Sprache")
        choose(pc, "Español")
        pc.wait_for("(F10)")
        pc.press("f3")
        pc.wait_for("> Aceptar")
