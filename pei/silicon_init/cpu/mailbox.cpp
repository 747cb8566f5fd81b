#include "pei/silicon_init/cpu/mailbox.h"

#include <optional>

#include "base/poll.h"
#include "pei/include/pcode_mailbox.h"

namespace vey {
namespace {

constexpr u32 MaxBusyPolls = 1000;
constexpr u32 SettleUs = 10;

constexpr u32 OverclockingMsr = 0x150;  // the interface in its high half, the data in its low one
constexpr u32 BiosInterfaceMsr = 0x607;
constexpr u32 BiosDataMsr = 0x608;
constexpr Field<31, 0> LowHalf;
constexpr Field<63, 32> HighHalf;

// The interface word is laid out alike in all three.
using Interface = PcodeInterface;

// The two words that show a mailbox's answer.
struct Snapshot {
  u32 Interface;
  u32 Other;
};

Snapshot TakeSnapshot(CpuMailbox mailbox) {
  if (mailbox == CpuMailbox::Pcode) {
    const MmioBlock mchBar = ReadWindow<MchBarAddress>();
    return {mchBar.Read<PcodeInterface>(), mchBar.Read<PcodeData>()};
  }
  const bool overclocking = mailbox == CpuMailbox::Overclocking;
  const u64 value = ReadMsr(overclocking ? OverclockingMsr : BiosInterfaceMsr);
  const u32 low = LowHalf.Get(value);
  const u32 high = HighHalf.Get(value);
  return overclocking ? Snapshot{high, low} : Snapshot{low, high};
}

bool IsBusy(CpuMailbox mailbox) {
  switch (mailbox) {
    case CpuMailbox::Pcode: return Interface::Busy.IsSet(ReadWindow<MchBarAddress>().Read<PcodeInterface>());
    case CpuMailbox::Overclocking:
    case CpuMailbox::Bios: return Interface::Busy.IsSet(TakeSnapshot(mailbox).Interface);
  }
  return true;
}

void Issue(CpuMailbox mailbox, u32 command, std::optional<u32> data) {
  const u32 interface = With(command, Interface::Busy(true));
  if (mailbox == CpuMailbox::Pcode) {
    const MmioBlock mchBar = ReadWindow<MchBarAddress>();
    if (data) mchBar.Write<PcodeData>(*data);
    mchBar.Write<PcodeInterface>(interface);
  } else if (mailbox == CpuMailbox::Overclocking) {
    WriteMsr(OverclockingMsr, HighHalf(interface) | LowHalf(data.value_or(0)));
  } else {
    if (data) WriteMsr(BiosDataMsr, *data);
    WriteMsr(BiosInterfaceMsr, interface);
  }
}

Result<Snapshot> RunCommand(CpuMailbox mailbox, u32 command, std::optional<u32> data) {
  RETURN_IF_ERROR(CpuMailboxWaitReady(mailbox));
  Issue(mailbox, command, data);
  RETURN_IF_ERROR(CpuMailboxWaitReady(mailbox));
  return TakeSnapshot(mailbox);
}

// Both words changing means that another agent has used the mailbox meanwhile.
Status CheckAnswerHolds(CpuMailbox mailbox, Snapshot first) {
  MicrosecondDelay(SettleUs);
  const Snapshot second = TakeSnapshot(mailbox);
  return first.Interface != second.Interface && first.Other != second.Other ? Status::InvalidParameter
                                                                            : Status::Success;
}

}  // namespace

Status CpuMailboxWaitReady(CpuMailbox mailbox) {
  return PollUpTo(MaxBusyPolls, 1, [&] { return !IsBusy(mailbox); }) ? Status::Success : Status::Timeout;
}

Result<u32> CpuMailboxWrite(CpuMailbox mailbox, u32 command, u32 data) {
  const Result<Snapshot> answer = RunCommand(mailbox, command, data);
  RETURN_IF_ERROR(answer);
  RETURN_IF_ERROR(CheckAnswerHolds(mailbox, *answer));
  return Interface::Completion.Get(answer->Interface);
}

Result<MailboxAnswer> CpuMailboxRead(CpuMailbox mailbox, u32 command, u32 data) {
  const auto sent = mailbox == CpuMailbox::Overclocking ? std::optional(data) : std::nullopt;
  const Result<Snapshot> first = RunCommand(mailbox, command, sent);
  RETURN_IF_ERROR(first);

  MailboxAnswer answer{first->Other, Interface::Completion.Get(first->Interface)};
  if (mailbox == CpuMailbox::Pcode) answer.Completion = first->Interface;
  if (mailbox == CpuMailbox::Bios) answer.Data = LowHalf.Get(ReadMsr(BiosDataMsr));
  RETURN_IF_ERROR(CheckAnswerHolds(mailbox, *first));
  return answer;
}

}  // namespace vey
