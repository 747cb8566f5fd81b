#include "dxe/boot_flow/lib/fast_boot.h"

#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/guids.h"

namespace vey {

bool IsFastBootMode() {
  if (IsProtocolInstalled(FastBootOverrideGuid)) return false;
  if (!FastBootCmosFlag::Requested.IsSet(ReadCmosByte(FastBootCmosFlag::Index))) return false;

  constexpr u32 Undecided = 5;
  const auto* policy = FindProtocol<FastBootPolicyProtocol>();
  u32 value = Undecided;
  return policy == nullptr || IsError(policy->Get(&value)) || value == FastBootPolicyProtocol::FastBoot;
}

}  // namespace vey
