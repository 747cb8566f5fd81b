// "System Restore (F11)": finding the operating system's recovery environment, and booting it.
#pragma once

#include "dxe/include/guids.h"
#include "uefi/variables.h"

namespace vey {

// They carry the target from the program that searched to the one that boots.
inline constexpr VariableId GptRecoveryVariable{u"Gpt_OS_Recovery_Handle", VeyVariableGuid};
inline constexpr VariableId MbrRecoveryVariable{u"Mbr_OS_Recovery_Handle", VeyVariableGuid};

// Null unless the firmware stored it in this boot.
Handle GetRecoveryHandle(const VariableId& id);

// Searches GPT disks, then MBR disks.
bool RecordRecoveryTarget();

// The same, once in every boot: after the cold reset that some drives need first, it also boots the target.
bool FindOsRecoveryTarget();

// May reset the system. An error means that the legacy BIOS could not be told which partition to start.
Status BootOsRecovery();
bool IsRecoveryRunning();

}  // namespace vey
