// The commands that overclocking sends through the processor's mailboxes.
#pragma once

#include "pei/silicon_init/cpu/mailbox.h"

namespace vey {

// A command that the processor refuses fails too, but the mailbox has worked: the error is then Status::Success.
Result<u32> OcRead(CpuMailbox mailbox, u32 command);
Result<void> OcWrite(CpuMailbox mailbox, u32 command, u32 data);

// The command word; pcode's has the same form.
constexpr u32 OcBuildCommand(u8 code, u8 domain = 0) { return domain << 8 | code; }

struct OcCapabilities {
  u8 MaxRatio;
  u8 Flags;  // three; a domain with none cannot be overclocked
};

// A domain's voltage and frequency.
struct OcVfItem {
  u8 MaxRatio;
  bool VoltageMode;
  u16 TargetMv;
  i16 OffsetMv;
  u8 Domain;

  bool operator==(const OcVfItem&) const = default;
};

Result<OcCapabilities> OcGetCapabilities(u8 domain);
Result<OcVfItem> OcGetVfItem(u8 domain);
// InvalidParameter, with nothing sent, for a target from 4000 mV up: the field cannot hold it.
Result<void> OcSetVfItem(const OcVfItem& item);

// The mailbox counts in 1/1024 V. An offset is limited to 500 mV either way; in units it has 11 bits.
enum class VoltageConversion { ToUnits, ToMillivolts };
u16 OcConvertVoltageTarget(u16 value, VoltageConversion direction);
i16 OcConvertVoltageOffset(i16 value, VoltageConversion direction);

}  // namespace vey
