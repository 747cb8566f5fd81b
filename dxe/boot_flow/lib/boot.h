// Booting one option. A call returns only when the option did not take the machine over.
#pragma once

#include "dxe/boot_flow/lib/load_option.h"

namespace vey {

// Set by the programs that support a legacy BIOS.
struct LegacyHooks {
  Status (*Refresh)();
  Status (*Boot)(BootLoadOption& option);
};

// Both leave the outcome in the option's Status. The first also readies the network and tidies the screen.
void BootFromOption(BootLoadOption& option);
void BootOneOption(BootLoadOption& option);

// The disk or partition that the option's path leads through, or null.
Handle GetOptionBlockIoHandle(const BootLoadOption& option);

}  // namespace vey
