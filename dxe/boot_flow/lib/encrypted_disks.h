// What a boot from a BitLocker disk needs.
#pragma once

#include "dxe/boot_flow/lib/load_option.h"
#include "dxe/include/boot_policy.h"

namespace vey {

bool IsBitLockerDisk(const BootLoadOption& option);

// Prepares for the option's disk, and puts the disk mode back at the end of its life.
class BitLockerBracket {
 public:
  explicit BitLockerBracket(const BootLoadOption& option);
  BitLockerBracket(const BitLockerBracket&) = delete;
  ~BitLockerBracket();

 private:
  void SwitchDiskMode();

  const BootDiskModeProtocol* switched_ = nullptr;
  u32 savedMode_ = 0;
};

}  // namespace vey
