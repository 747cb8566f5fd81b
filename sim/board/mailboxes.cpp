#include "sim/board/mailboxes.h"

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

}  // namespace

Mailbox::Setting* Mailbox::Find(u32 command) {
  const auto found = std::ranges::find_if(Settings, [command](const Setting& setting) {
    return setting.ReadCommand == command || setting.WriteCommand == command;
  });
  return found != Settings.end() ? &*found : nullptr;
}

Mailbox::Setting& Mailbox::At(u32 command) {
  if (Setting* setting = Find(command)) return *setting;
  throw std::logic_error("no such mailbox command");
}

void Mailbox::Serve(u32& interface, u32& data) {
  if (!(interface & Busy) || Stuck) return;
  const u32 command = interface & ~Busy;
  Setting* setting = Find(command);
  interface = setting != nullptr ? 0 : UnknownCommand;
  if (setting == nullptr) return;
  if (setting->WriteCommand == command) {
    setting->Value = data;
    Writes.push_back({command, data});
  }
  data = setting->Value;
}

void Mailbox::Reset(ResetKind kind) {
  for (Setting& setting : Settings) {
    if (kind > setting.Survives) setting.Value = setting.Default;
  }
}

// A command stays under way until the firmware next looks at the interface.
Mailboxes::Mailboxes(Board& board) {
  DefineCommands();

  RegisterFile& mchBar = board.Get<HostBridge>().MchBar;
  mchBar.OnRead(PcodeInterface, [&] { Pcode.Serve(mchBar[PcodeInterface], mchBar[PcodeData]); });

  Cpu& cpu = board.Get<Cpu>();
  Cpu::Msr& overclocking = cpu.DefineMsr(OverclockingMsr, {});
  overclocking.OnRead = [&] {
    u32 interface = overclocking.Value >> 32, data = overclocking.Value;
    Overclocking.Serve(interface, data);
    overclocking.Value = u64{interface} << 32 | data;
  };

  Cpu::Msr& biosData = cpu.DefineMsr(BiosDataMsr, {});
  Cpu::Msr& biosInterface = cpu.DefineMsr(BiosInterfaceMsr, {});
  biosInterface.OnRead = [&] {
    u32 interface = biosInterface.Value, data = biosData.Value;
    Bios.Serve(interface, data);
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
