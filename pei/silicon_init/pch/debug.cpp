#include "pei/silicon_init/pch/debug.h"

#include "pei/include/pch_config.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/pch/psf.h"

namespace vey {
namespace {

enum : u16 { PostDebugEnabled = 0x0B4C, PostTraceHubUnused = 0x0B50, PostTraceHubInUse = 0x0B51 };

constexpr SidebandBlock DebugInterface{0xB8};

struct DebugControl : Register<0x04> {
  static constexpr Bit<0> Bit0{};
  static constexpr Bit<4> Enable{};
  static constexpr Field<10, 9> Connected{};
};
struct DebugOptions08 : Register<0x08> {
  static constexpr Field<19, 16> Bits19To16{};
};
struct DebugOptions30 : Register<0x30> {
  static constexpr Field<2, 0> Bits2To0{};
  static constexpr Bit<5> Bit5{};
};

// In PWRM. The first to decide on the trace hub's power has its way.
struct TraceHubPower : Register<0x5D0> {
  static constexpr Bit<0> Unused{};
  static constexpr Bit<31> Decided{};
};

struct TraceHubBarHigh : Register<0x14> {};
struct TraceHubOptions : Register<0x2000> {
  static constexpr Bit<0> Bit0{};
};

void SetTraceHubOption() { MmioBlock{TraceHubBase}.Update<TraceHubOptions>(TraceHubOptions::Bit0(true)); }

void RetireTraceHub() {
  TraceHubPci.Write<PciBar0>(TraceHubBase);
  TraceHubPci.Write<TraceHubBarHigh>(0);
  TraceHubPci.Update<PciCommand>(PciCommand::MemoryDecode(true));
  SetTraceHubOption();
  TraceHubPci.Write<PciCommandByte>(0);
  TraceHubPci.Write<PciBar0>(0);

  constexpr SidebandBlock TraceHubFunction = Psf3.At(0x300);
  PsfHideFunction(TraceHubFunction);
  PsfDisableFunction(TraceHubFunction);
}

// Returns whether a debugger may be using the interface.
bool SwitchDebugInterface(bool enable) {
  if (enable) PostCode(PostDebugEnabled);
  const bool inUse = enable || DebugControl::Connected.Get(DebugInterface.Read<DebugControl>()) != 0;
  DebugInterface.Update<DebugControl>(DebugControl::Enable(enable));
  return inUse;
}

}  // namespace

void PchDebugInterfaceInit(ConfigBlockTable& table) {
  DebugInterface.Update<DebugOptions30>(DebugOptions30::Bits2To0(0) | DebugOptions30::Bit5(true));
  DebugInterface.Update<DebugOptions08>(DebugOptions08::Bits19To16(0));

  const auto* config = FindConfigBlock<DebugInterfaceConfig>(table);
  const bool inUse = config != nullptr && SwitchDebugInterface(config->Enable);
  DebugInterface.Update<DebugControl>(DebugControl::Bit0(true));
  if (!inUse) return;
  if (const auto pwrm = PwrmRegisters()) pwrm->Write<TraceHubPower>(TraceHubPower::Decided(true));
}

void PchTraceHubInit() {
  if (!IsPciFunctionPresent(TraceHubPci)) return;
  const auto pwrm = PwrmRegisters();
  const bool inUse = PciCommand::MemoryDecode.IsSet(TraceHubPci.Read<PciCommand>());
  inUse ? SetTraceHubOption() : RetireTraceHub();

  if (!pwrm || TraceHubPower::Decided.IsSet(pwrm->Read<TraceHubPower>())) return;
  if (inUse) {
    PostCode(PostTraceHubInUse);
    pwrm->Write<TraceHubPower>(TraceHubPower::Decided(true));
  } else {
    PostCode(PostTraceHubUnused);
    pwrm->Update<TraceHubPower>(TraceHubPower::Decided(true) | TraceHubPower::Unused(true));
  }
}

}  // namespace vey
