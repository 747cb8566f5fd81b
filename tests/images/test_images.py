"""The shipped files, as readers that nobody here wrote see them."""

import re
import shutil
import subprocess

import pytest
from pc import BUILD

IMAGES = BUILD / "images"
DRIVER, APPLICATION = "EFI_BOOT_SERVICE_DRIVER", "EFI_APPLICATION"
EXPECTED = {  # machine, subsystem, most KiB
    "SiliconInitPei": ("I386", DRIVER, 256),
    "BootFlowDriver": ("AMD64", DRIVER, 96),
    "BootFlowDriverSingle": ("AMD64", DRIVER, 96),
    "PreBootLauncher": ("AMD64", APPLICATION, 64),
    "ConfigFormsDriver": ("AMD64", DRIVER, 640),
}


@pytest.mark.parametrize("name", EXPECTED)
def test_image(name):
    machine, subsystem, budget = EXPECTED[name]
    file = IMAGES / f"{name}.efi"
    text = subprocess.check_output(["llvm-readobj-19", "--file-headers", "--sections", file], text=True)
    sections = text.split("Section {")[1:]

    assert f"IMAGE_FILE_MACHINE_{machine} " in text and f"IMAGE_SUBSYSTEM_{subsystem} " in text
    assert "TimeDateStamp: 1970-01-01 00:00:00" in text
    assert file.stat().st_size <= budget * 1024
    if machine == "I386":
        assert "MEM_WRITE" not in text
        for section in sections:  # it executes in place
            address, offset = re.search(r"VirtualAddress: (\w+).*PointerToRawData: (\w+)", section, re.S).groups()
            assert address == offset
    else:
        assert "SectionAlignment: 4096" in text and "NX_COMPAT" in text
        assert not any("MEM_WRITE" in section and "MEM_EXECUTE" in section for section in sections)


def test_volume(tmp_path):
    volume = shutil.copy(IMAGES / "Firmware.fv", tmp_path)
    complaints = subprocess.check_output(["UEFIExtract", volume, "all"], text=True)
    assert not re.search("invalid|checksum|unknown", complaints, re.I), complaints

    bodies = {file.read_bytes() for file in tmp_path.glob("Firmware.fv.dump/**/*PE32*/body.bin")}
    assert bodies == {(IMAGES / f"{name}.efi").read_bytes() for name in EXPECTED if name != "BootFlowDriverSingle"}
