// The three mailboxes of the processor's own firmware.
#pragma once

#include "uefi/status.h"

namespace vey {

enum class CpuMailbox : u32 { Pcode = 1, Overclocking = 2, Bios = 3 };

struct MailboxAnswer {
  u32 Data;
  u32 Completion;  // 0 when the command was carried out
};

// Timeout while the mailbox stays busy, as one of unknown kind does.
Status CpuMailboxWaitReady(CpuMailbox mailbox);

// Timeout as above, before or after the command; InvalidParameter when the answer does not hold still.
// A write gives the completion code. Only the overclocking mailbox sends data with a read.
Result<u32> CpuMailboxWrite(CpuMailbox mailbox, u32 command, u32 data);
Result<MailboxAnswer> CpuMailboxRead(CpuMailbox mailbox, u32 command, u32 data = 0);

}  // namespace vey
