#include "pei/silicon_init/pch/early_init.h"

#include "base/bits.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/pch/function_disable.h"
#include "pei/silicon_init/pch/lpc.h"
#include "pei/silicon_init/pch/mmio_hobs.h"
#include "pei/silicon_init/pch/p2sb.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/pch/psf.h"
#include "pei/silicon_init/pch/reset.h"
#include "pei/silicon_init/pch/watchdog.h"
#include "pei/silicon_init/spi/spi_flash.h"

namespace vey {
namespace {

enum : u16 { PostStart = 0x0B00, PostEarlyConfig = 0x0B02, PostDone = 0x0B7F };

constexpr u32 PrivateSpaceSize = 24 * MiB;

struct SidebandBar : PciBar0 {
  static constexpr Field<31, 24> Base{};
};

// --- SATA configuration space

struct SataProbe : Register<0x300> {
  static constexpr Bit<0> Present{};  // reads back set only for a port that exists
};
struct SataProbeControl : Register<0x304> {
  static constexpr Bit<31> Enable{};
};
struct SataPortSelect : Register<0xFC0, u8> {};
struct SataPortsFound : Register<0xFC0> {
  static constexpr FieldArray<16, 16> Port{};
};

// --- The PMC and the clock

struct PmcPowerStatus : Register<0xA4> {
  static constexpr Bit<2> RtcPowerFailed{};
  static constexpr u32 Absent = 0xFFFFFFFF;
};

struct RtcIndex : Register<0x74, u8> {};
struct RtcData : Register<0x75, u8> {};
struct RtcRegisterA {
  static constexpr u8 Index = 0x0A;
  static constexpr Field<6, 4> Divider{};
  static constexpr u32 Running = 0b010, InReset = 0b110;
};
struct RtcRegisterB {
  static constexpr u8 Index = 0x0B;
  static constexpr Bit<7> HoldUpdates{};
};

void OpenSidebandWindow() {
  const VisibleP2sb visible;
  if (SidebandBar::Base.Get(P2sbPci.Read<SidebandBar>()) != 0) return;
  P2sbPci.Write<SidebandBar>(SidebandBase);
  P2sbPci.Update<PciCommand>(PciCommand::MemoryDecode(true));
}

void SataPortPresenceInit() {
  constexpr u8 ProbedPorts = 3;
  if (!IsPciFunctionPresent(SataPci)) return;
  for (const u8 port : Indexes(ProbedPorts)) {
    SataPci.Write<SataPortSelect>(port);
    SataPci.Update<SataProbeControl>(SataProbeControl::Enable(true));
    SataPci.Update<SataProbe>(SataProbe::Present(true));
    const bool present = SataProbe::Present.IsSet(SataPci.Read<SataProbe>());
    SataPci.Write<SataPortsFound>(SataPci.Read<SataPortsFound>() | SataPortsFound::Port[port](present).Bits);
    SataPci.Update<SataProbe>(SataProbe::Present(false));
    SataPci.Update<SataProbeControl>(SataProbeControl::Enable(false));
  }
}

// Fixed settings that the hardware needs before anything else uses the sideband.
void SetSidebandDefaults() {
  constexpr struct {
    u8 Offset;
    u32 Value;
  } P2sbDefaults[] = {{0x80, 0}, {0x84, 0}, {0x88, 0}, {0x8C, 0}, {0x90, 0}, {0x94, 0xF000}, {0x98, 0x10}, {0x9C, 0}};

  SidebandWrite(0xC4, 0x3334, sizeof(u16), 1);
  SidebandAndOr8(PchDmi.Port, 0x2236, 0xFF, BitAt(1) | BitAt(0));
  SidebandAndOr32(PchDmi.Port, 0x2748, ~BitAt(0), 0);
  const VisibleP2sb visible;
  for (const auto [offset, value] : P2sbDefaults) P2sbPci.Write<u32>(offset, value);
  P2sbPci.AndOr<u8>(0xF4, 0xFF, BitAt(0));
}

void UpdateRtc(u8 index, FieldValues<u32> fields) {
  LegacyPorts.Write<RtcIndex>(index);
  LegacyPorts.Update<RtcData>(fields);
}

// A clock that has lost its battery starts again only when its divider has been through a reset.
void RecoverRtcAfterPowerFailure() {
  const u32 status = PmcPci.Read<PmcPowerStatus>();
  if (status == PmcPowerStatus::Absent || !PmcPowerStatus::RtcPowerFailed.IsSet(status)) return;
  UpdateRtc(RtcRegisterA::Index, RtcRegisterA::Divider(RtcRegisterA::InReset));
  UpdateRtc(RtcRegisterB::Index, RtcRegisterB::HoldUpdates(true));
  UpdateRtc(RtcRegisterA::Index, RtcRegisterA::Divider(RtcRegisterA::Running));
  UpdateRtc(RtcRegisterB::Index, RtcRegisterB::HoldUpdates(false));
}

void SetPmcDefaults(const Result<MmioBlock>& pwrm) {
  if (pwrm) pwrm->Write<u32>(0x10, BitAt(4));
  PmcPci.Update<PmcResetOptions>(PmcResetOptions::GlobalReset(false));
}

void SetFabricDefault() {
  const SidebandBlock option = IsPchLp() ? Psf1.At(0x403C) : Psf3.At(0x4020);
  SidebandAndOr8(option.Port, option.Base, static_cast<u8>(~BitAt(5)), 0);
}

void PchEarlyConfig(const Result<MmioBlock>& pwrm) {
  PsfSetRootPortDestinations();
  SataPortPresenceInit();
  SetSidebandDefaults();
  RecoverRtcAfterPowerFailure();
  SetPmcDefaults(pwrm);
  SetLpcIoDecodeRange();  // until the policy says whether to keep it
  PchFunctionDisableInit(pwrm);
  SetFabricDefault();
}

Status PchPreMemEarly() {
  PostCode(PostStart);
  OpenSidebandWindow();
  const Result<MmioBlock> pwrm = PwrmRegisters();
  PostCode(PostEarlyConfig);
  PchEarlyConfig(pwrm);
  PostCode(PostDone);
  return StatusOf(pwrm);
}

}  // namespace

Status PchEarlyInit() {
  ReportMmioWindow(SidebandBase, PrivateSpaceSize);
  WatchdogCheckAfterReset();
  InstallWatchdogPpis();
  InstallResetPpis();
  InstallSpiFlashPpi();
  return PchPreMemEarly();
}

}  // namespace vey
