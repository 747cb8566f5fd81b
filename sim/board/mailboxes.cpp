/*
 * Emulates three command mailboxes, one behind MCHBAR registers and two behind MSRs. Ringing a
 * doorbell captures the command and its data; nothing more happens until the host reads the
 * interface again, when Poll either shows it as busy or finishes it against the table of settings.
 * All three share the Mailbox logic and differ in how their registers are wired to it.
 */
#include "sim/board/mailboxes.h"

#include <fmt/core.h>

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 PcodeData = 0x5DA0;
constexpr u32 PcodeInterface = 0x5DA4;
constexpr u32 OverclockingMsr = 0x150;
constexpr u32 BiosInterfaceMsr = 0x607;
constexpr u32 BiosDataMsr = 0x608;

constexpr u32 Busy = 1u << 31;
constexpr u32 UnknownCommand = 1;

// The processor's firmware takes a little while over each command.
constexpr u64 CommandNs = 2'000;

}  // namespace

Mailbox::Setting* Mailbox::Find(u32 command) {
  const auto found = std::ranges::find_if(Settings, [command](const Setting& setting) {
    return setting.ReadCommand == command || setting.WriteCommand == command;
  });
  return found != Settings.end() ? &*found : nullptr;
}

// For callers that know the command exists: an unknown one throws, where Find gives null.
Mailbox::Setting& Mailbox::At(u32 command) {
  if (Setting* setting = Find(command)) return *setting;
  throw std::logic_error("no such mailbox command");
}

void Mailbox::WriteInterface(u32 interface, u32 data) {
  if (UnderWay()) {
    board_.ProtocolFault(fmt::format("{} mailbox: {} while a command is under way", name_,
                                     (interface & Busy) != 0 ? "the doorbell rung again" : "interface written"));
    // The offending write is dropped, and the command under way goes on with the data that it
    // captured.
    return;
  }
  if (!(interface & Busy)) return;
  pending_ = Write{interface & ~Busy, data};
  doneAtNs_ = board_.Clock().NowNs() + CommandNs;
}

void Mailbox::WriteData() {
  // This only reports the fault; the pending command has its own copy of the data.
  if (UnderWay()) board_.ProtocolFault(fmt::format("{} mailbox: data written while a command is under way", name_));
}

void Mailbox::Poll(u32& interface, u32& data) {
  if (!UnderWay()) return;
  // Puts back the pending command over whatever a stray write left in the register.
  interface = Busy | pending_->Command;
  // A stuck mailbox stays busy until a reset drops the command.
  if (Stuck || board_.Clock().NowNs() < doneAtNs_) return;
  // Writing 5 with command 0x0A reads back as 0x8000000A for 2,000 ns. The next read then gives 0,
  // stores 5 in the setting and logs the write.
  const auto [command, taken] = *std::exchange(pending_, std::nullopt);
  Setting* setting = Find(command);
  interface = setting != nullptr ? 0 : UnknownCommand;
  // An unknown command leaves the data word as it was.
  if (setting == nullptr) return;
  if (setting->WriteCommand == command) {
    setting->Value = taken;
    Writes.push_back({command, taken});
  }
  data = setting->Value;
}

void Mailbox::Reset(ResetKind kind) {
  pending_.reset();
  for (Setting& setting : Settings) {
    // Depends on the order of ResetKind: a setting outlasts resets up to and including its
    // Survives, and loses its value to a higher one. The log in Writes is kept.
    if (kind > setting.Survives) setting.Value = setting.Default;
  }
}

// A command takes the data word that is there when its doorbell rings, and is under way for a while: the data
// must come first, and nothing may be written until the busy bit has cleared.
Mailboxes::Mailboxes(Board& board) : Pcode(board, "pcode"), Overclocking(board, "overclocking"), Bios(board, "BIOS") {
  DefineCommands();

  RegisterFile& mchBar = board.Get<HostBridge>().MchBar;
  mchBar.OnWrite(PcodeData, [&](auto) { Pcode.WriteData(); });
  mchBar.OnWrite(PcodeInterface,
                 [&](RegisterFile::Written) { Pcode.WriteInterface(mchBar[PcodeInterface], mchBar[PcodeData]); });
  mchBar.OnRead(PcodeInterface, [&] { Pcode.Poll(mchBar[PcodeInterface], mchBar[PcodeData]); });

  Cpu& cpu = board.Get<Cpu>();
  Cpu::Msr& overclocking = cpu.DefineMsr(OverclockingMsr, {});
  // One MSR holds both halves, interface above data, so a single write delivers them together and
  // no separate data hook is needed.
  overclocking.OnWrite = [&](u64) { Overclocking.WriteInterface(overclocking.Value >> 32, overclocking.Value); };
  overclocking.OnRead = [&] {
    u32 interface = overclocking.Value >> 32, data = overclocking.Value;
    Overclocking.Poll(interface, data);
    overclocking.Value = u64{interface} << 32 | data;
  };

  // The handlers keep references to both MSRs after this constructor returns, so the Cpu must not
  // move them.
  Cpu::Msr& biosData = cpu.DefineMsr(BiosDataMsr, {});
  Cpu::Msr& biosInterface = cpu.DefineMsr(BiosInterfaceMsr, {});
  biosData.OnWrite = [&](u64) { Bios.WriteData(); };
  biosInterface.OnWrite = [&](u64) { Bios.WriteInterface(biosInterface.Value, biosData.Value); };
  biosInterface.OnRead = [&] {
    u32 interface = biosInterface.Value, data = biosData.Value;
    Bios.Poll(interface, data);
    biosInterface.Value = interface;
    biosData.Value = data;
  };
}

void Mailboxes::DefineCommands() {
  Pcode.Settings = {
      {0x0B, 0x0A},
      {0x29, 0x2A, 0, ResetKind::Global},  // the DDR settings
      {.WriteCommand = 0x020},             // the two DIMM power limits
      {.WriteCommand = 0x120},
      {.WriteCommand = 0x122},  // the end of memory init's first pass
  };
  // The domain goes in the second byte: domain 2 is read by 0x22C and written by 0x22D.
  for (const u32 domain : {0, 1, 2, 4, 6}) Pcode.Settings.push_back({0x2C | domain << 8, 0x2D | domain << 8});

  Overclocking.Settings = {{.WriteCommand = 0x15}, {0x18, 0x19}, {0x1A, 0x1B}};
  for (const u32 domain : {0, 1, 2, 3, 4}) {
    Overclocking.Settings.push_back({.ReadCommand = 0x01 | domain << 8, .Default = 0x750});  // capabilities
    Overclocking.Settings.push_back({0x10 | domain << 8, 0x11 | domain << 8});               // voltage and ratio
  }

  Bios.Settings = {{.WriteCommand = 0x24}, {.WriteCommand = 0x36}};
}

void Mailboxes::Reset(ResetKind kind) {
  for (Mailbox* mailbox : {&Pcode, &Overclocking, &Bios}) mailbox->Reset(kind);
}

}  // namespace sim
