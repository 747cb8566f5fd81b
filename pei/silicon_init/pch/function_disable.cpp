#include "pei/silicon_init/pch/function_disable.h"

#include <array>
#include <utility>

#include "base/bits.h"
#include "pei/silicon_init/pch/p2sb.h"
#include "pei/silicon_init/pch/psf.h"

namespace vey {
namespace {

// In PWRM. Each fuse is named for where its functions are on the fabric.
struct FunctionFuses : Register<0x644> {
  static constexpr Bit<0> Psf1OrPsf3Device{};
  static constexpr Bit<1> Psf3Device{};
  static constexpr Bit<2> LpPsf1Device{};
  static constexpr Bit<4> LpPsf2Devices{};
  static constexpr Bit<6> Psf3Table{};
  static constexpr Bit<15> SeriesDevice{};
  static constexpr Bit<19> Psf2Device{};
};

struct PortCbControl : Register<0x624> {
  static constexpr Field<5, 4> Functions{};
};

void DisableStrappedOffRootPorts() {
  const u8 ports = PchRootPortCount();
  std::array<u32, MaxRootPorts / RootPortsPerController> configs{};
  for (const u8 controller : Indexes(ports / RootPortsPerController)) {
    configs[controller] = RootPortController(controller).Read<RootPortControllerConfig>();
  }
  for (const u8 port : Indexes(ports)) {
    const u32 config = configs[port / RootPortsPerController];
    if (RootPortControllerConfig::Disabled[port % RootPortsPerController].Get(config)) PsfDisableRootPort(port);
  }
}

void DisableRootPortsWithoutLanes() {
  constexpr u8 PortsWithoutLanes[] = {0b0000, 0b0010, 0b1010, 0b1110};  // by LaneSplit
  for (const u8 controller : Indexes(PchRootPortCount() / RootPortsPerController)) {
    for (const u8 port : BitsOf(PortsWithoutLanes[std::to_underlying(ReadRootPortLinkField(controller))])) {
      PsfDisableRootPort(controller * RootPortsPerController + port);
    }
  }
}

void DisablePsf3Table(bool isLp) {
  for (const u8 index : {7, 6, 10, 9, 8, 5, 4, 3, 2, 1, 0}) {
    const bool lpOnly = index == 5 || index == 4;
    if (isLp || !lpOnly) PsfDisableFunctionByIndex(index);
  }
}

// Only an H PCH has these two. The read makes sure that the writes have arrived.
void RetirePortCbFunctions(const Result<MmioBlock>& pwrm) {
  constexpr struct {
    SidebandOpcode Opcode;
    u8 Offset;
    u32 Data;
  } Sequence[] = {{SidebandOpcode::ConfigWrite, 0xA0, 0x00070000},
                  {SidebandOpcode::ConfigWrite, 0x84, 3},
                  {SidebandOpcode::ConfigRead, 0x84, 0}};
  for (const u16 fid : {0xCA, 0xC9}) {
    for (const auto [opcode, offset, data] : Sequence) {
      SidebandMessage message{.Port = 0xCB, .Opcode = opcode, .Offset = offset, .Fid = fid, .Data = data};
      P2sbSidebandMessage(message);
    }
  }
  if (pwrm) pwrm->Update<PortCbControl>(PortCbControl::Functions(0b11));
}

void DisableLpDevices(u32 fuses) {
  if (FunctionFuses::LpPsf2Devices.IsSet(fuses)) {
    for (const u8 index : {2, 1, 0}) PsfDisableTableDevice(index);
  }
  PsfDisableTableDevice(3);
  if (FunctionFuses::LpPsf1Device.IsSet(fuses)) PsfDisableFunction(Psf1.At(0x300));
}

}  // namespace

void PchFunctionDisableInit(const Result<MmioBlock>& pwrm) {
  const u32 fuses = pwrm ? pwrm->Read<FunctionFuses>() : 0;
  const PchSeries series = QueryPchSeries();
  const bool isLp = series == PchSeries::Lp;

  DisableStrappedOffRootPorts();
  DisableRootPortsWithoutLanes();
  if (FunctionFuses::Psf2Device.IsSet(fuses)) PsfDisableFunction(Psf2.At(isLp ? 0x600 : 0x200));
  if (FunctionFuses::SeriesDevice.IsSet(fuses)) PsfDisableSeriesDevice();
  PsfHideFunction(Psf3.At(0x200));
  if (FunctionFuses::Psf3Table.IsSet(fuses)) DisablePsf3Table(isLp);
  if (series == PchSeries::H) RetirePortCbFunctions(pwrm);
  if (isLp) DisableLpDevices(fuses);
  if (FunctionFuses::Psf3Device.IsSet(fuses)) PsfDisableFunction(Psf3.At(0x800));
  if (FunctionFuses::Psf1OrPsf3Device.IsSet(fuses)) PsfDisableFunction(isLp ? Psf1.At(0x200) : Psf3.At(0x1700));
}

}  // namespace vey
