#include "pei/silicon_init/pch/pch_init.h"

#include "base/bits.h"
#include "pei/include/pch_config.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/hsio/chipset_init.h"
#include "pei/silicon_init/hsio/tuning.h"
#include "pei/silicon_init/pch/debug.h"
#include "pei/silicon_init/pch/lpc.h"
#include "pei/silicon_init/pch/mmio_hobs.h"
#include "pei/silicon_init/pch/p2sb.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/pch/psf.h"
#include "pei/silicon_init/pch/watchdog.h"
#include "pei/silicon_init/smbus/smbus.h"

namespace vey {
namespace {

enum : u16 {
  PostSmbus = 0x0B15,
  PostStart = 0x0B48,
  PostLanes = 0x0B49,
  PostDebugInterface = 0x0B4A,
  PostTraceHub = 0x0B4D,
  PostHpet = 0x0B52,
  PostDone = 0x0B55,
};

struct PmcOptions : Register<0xA6, u8> {
  static constexpr Bit<1> Bit1{};
};
struct DmiOptions : Register<0x274D, u8> {
  static constexpr Bit<3> Bit3{};
};
struct FiaControl : Register<0x20> {
  static constexpr Bit<31> Bit31{};
};

// In the P2SB: who the HPET's interrupt messages come from.
struct HpetRequester : Register<0x70, u16> {
  static constexpr Field<2, 0> Function{};
  static constexpr Field<7, 3> Device{};
  static constexpr Field<15, 8> Bus{};
};

void PlacePmcWindows(const PchGeneralPreMemConfig* general) {
  if (general != nullptr) SetAcpiIoBase(general->AcpiBase);
  PmcPci.Update<PmcOptions>(PmcOptions::Bit1(true));
  SetPmcMmioBase();
}

void ProgramLanes(ConfigBlockTable& table) {
  if (CheckChipsetInitVersion() != Status::Success) return;
  HsioProgramLanes();
  ConfigureRootPortLanes(table);
  PcieLaneAnalogInit(table);
}

void DisableUnwantedRootPorts(ConfigBlockTable& table) {
  const auto* config = FindConfigBlock<PcieRootPortPreMemConfig>(table);
  if (config == nullptr) return;
  for (const u8 port : Indexes(PchRootPortCount())) {
    if (!HasBit(config->EnabledPorts, port)) PsfDisableRootPort(port);
  }
}

void GrantRootPortCredits() {
  for (const u8 controller : Indexes(GetPchPortCount())) {
    PsfSetRootPortGrants(controller, ReadRootPortLinkField(controller));
  }
}

void PchHpetIoApicInit(ConfigBlockTable& table) {
  const auto* config = FindConfigBlock<HpetIoApicConfig>(table);
  if (config == nullptr) return;
  const auto flags = config->Flags;
  const MmioBlock hpet{config->HpetBase != 0 ? config->HpetBase : HpetBase};
  {
    const VisibleP2sb visible;
    if (flags.RequesterValid) {
      P2sbPci.Write<HpetRequester>(HpetRequester::Bus(flags.Bus) | HpetRequester::Device(flags.Device) |
                                   HpetRequester::Function(flags.Function));
    }
    P2sbPci.Update<HpetDecode>(HpetDecode::AddressSelect(hpet.Base / HpetWindowSize) | HpetDecode::Enable(true));
    P2sbPci.Read<HpetDecode>();  // the window is open once this returns
  }
  if (flags.HpetEnable) hpet.Update<HpetConfiguration>(HpetConfiguration::Enable(true));
  ReportMmioWindow(hpet.Base, HpetWindowSize);
}

void PchPort80DecodeInit(ConfigBlockTable& table) {
  const auto* config = FindConfigBlock<Port80DecodeConfig>(table);
  if (config != nullptr && !config->KeepLpcDecode) ClearLpcIoDecodeRange();
}

}  // namespace

void PchPreMemInitMain(ConfigBlockTable& table) {
  PostCode(PostStart);
  const auto* general = FindConfigBlock<PchGeneralPreMemConfig>(table);
  const auto* watchdog = FindConfigBlock<WatchdogConfig>(table);
  PlacePmcWindows(general);
  if (watchdog != nullptr && watchdog->StopWatchdog) WatchdogStopAndClear();

  PostCode(PostLanes);
  ProgramLanes(table);
  DisableUnwantedRootPorts(table);

  PostCode(PostDebugInterface);
  PchDebugInterfaceInit(table);
  PostCode(PostTraceHub);
  PchTraceHubInit();

  PostCode(PostSmbus);
  SmbusInit(table);
  GrantRootPortCredits();
  if (general != nullptr) PchDmi.Update<DmiOptions>(DmiOptions::Bit3(general->Flags.DmiOption));
  PchFia.Update<FiaControl>(FiaControl::Bit31(true));

  PostCode(PostHpet);
  PchHpetIoApicInit(table);
  PchPort80DecodeInit(table);
  PostCode(PostDone);
}

}  // namespace vey
