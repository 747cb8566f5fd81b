"""Opens every setup page in the stock form browser."""

from pc import Pc
from setup_support import create_admin_password, enter_setup, in_two_languages, leave, open_page, speak

# A page is its title, or its title and the pages below it. A link reads as the title unless it is given in LINKS.
PAGES = [
    ("Main", [
        ("System Information", ["ADVANCED SYSTEM INFORMATION"]),
        ("Update System BIOS", ["BIOS Update Preferences", "Network Configuration Settings"]),
        "Change Date And Time", "Set Machine Unique Data", "System IDs", "Replicated Setup", "Save Custom Defaults",
        "Apply Custom Defaults and Exit", "Apply Factory Defaults and Exit", "Ignore Changes and Exit"]),
    ("Security", [
        "Password Policies", "TPM Embedded Security",
        ("Hard Drive Utilities", [("Platterbolt/Automatic Platterbolt", ["Platterbolt Security Options"]), "Secure Erase"]),
        "Restore Security Settings to Factory Defaults"]),
    ("Advanced", [
        "Display Language", "Scheduled Power-On", "Boot Options", "Secure Boot Configuration", "System Options",
        "Built-In Device Options", "Port Options", "Option ROM Launch Policy", "Graphics Configuration",
        "Power Management Options", "Remote Management Options", "Electronic Labels",
        ("Chipset Advanced Setup Options", ["Configure PCIE Root Port"]), "MAC Address Pass Through"]),
    "UEFI Drivers",
]
LINKS = {"ADVANCED SYSTEM INFORMATION": "Show Advanced System Information"}
TITLES = {"Security": "Password Settings", "Platterbolt/Automatic Platterbolt": "Select a Drive",
          "Secure Erase": "Select a Drive"}


def visit(pc, pages, parent, say, look=lambda title: None):
    opened = 0
    for page in pages:
        name, below = (page, []) if isinstance(page, str) else page
        title = say(TITLES.get(name, name))
        open_page(pc, say(LINKS.get(name, name)), title)
        look(title)
        opened += 1 + visit(pc, below, title, say, look)
        leave(pc, parent)
    return opened


@in_two_languages
def test_every_page_opens(tmp_path, language):
    with Pc(tmp_path) as pc:
        say = speak(pc, language)
        enter_setup(pc, title=say("BIOS Setup"))
        create_admin_password(pc, "sesame42", say)  # without one, the password policies are greyed out
        resets = pc.resets
        assert visit(pc, PAGES, say("BIOS Setup"), say) == 39
        assert pc.resets == resets

