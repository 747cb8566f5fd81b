/*
 * Counts receiver errors with a bank of memory-mapped counters. OpenErrorCounters routes the
 * events, uncovers the counter device, gives it an address and starts it; CloseErrorCounters
 * undoes this in the opposite order. ReadErrorCounter and CountErrorsAfter are meant for the time
 * between the two, since the counters' address is decoded only then.
 */
#include "pei/silicon_init/peg/error_counters.h"

#include "pei/include/host_bridge.h"

namespace vey {
namespace {

// OpenErrorCounters puts this address in the device's BAR, so nothing else may use the range while
// the counters are open.
constexpr u32 CounterBase = 0xFED85000;
constexpr u8 CounterCount = 4;  // the first three count for the PEG function of their number

// Counters are 16 bytes apart, which puts the value of counter 2 at 0xFED8502C.
constexpr MmioBlock Counter(u8 index) { return {CounterBase + index * 16u}; }

struct CounterControl : Register<0x0> {
  static constexpr u32 Stopped = 0x40000;
  static constexpr u32 StartAll = 0x110000;  // in counter 0
  static constexpr u32 Running = 0x22100;    // plus the counter's number
};
struct CounterEvent : Register<0x4> {
  static constexpr u32 ReceiverErrors = 0xA100;  // plus the counter's number
};
struct CounterMask : Register<0x8> {
  static constexpr u32 Initial = 0xFF000000;
};
struct CounterValue : Register<0xC> {};

struct PciExpressBarAddress : Register<0x60> {
  static constexpr Field<2, 0> Attributes{};
};

constexpr u8 CounterDevice = 7;
struct CounterBar : PciBar0 {
  static constexpr Field<31, 12> Address{};
};
struct CounterBarHigh : Register<0x14> {};

// The way of the error events through the system agent to the counters.
enum Block : u8 { Mch, Dmi, Port0, Port1, Port2, Gdxc };
// Rows are written from first to last, and `Where` selects the register block in RouteEvents.
constexpr struct {
  Block Where;
  u16 Offset;
  u32 Value;
} EventRouting[] = {
    // clang-format off
    {Mch, 0x6430, 3},    {Mch, 0x643C, 0},     {Mch, 0x6434, 0x76543210},
    {Mch, 0x7168, 7},    {Mch, 0x7198, 0x2B},  {Mch, 0x7180, 0x76543210},
    {Mch, 0x7170, 7},    {Mch, 0x7194, 0},     {Mch, 0x7184, 0x76543210},
    {Dmi, 0xC40, 0xB},   {Dmi, 0xCB0, 0},      {Dmi, 0xC44, 0x76540210},
    {Mch, 0x718C, 0xB},  {Mch, 0x719C, 0},     {Mch, 0x7188, 0x76543210},
    {Port0, 0xC70, 3},   {Port0, 0xC7C, 0},
    {Port0, 0xC40, 7},   {Port0, 0xCB0, 0x29}, {Port0, 0xC44, 0x76543210},
    {Port1, 0xC40, 7},   {Port1, 0xCB0, 0x29}, {Port1, 0xC44, 0x76543200},
    {Port2, 0xC40, 0xB}, {Port2, 0xCB0, 0},    {Port2, 0xC44, 0x76543010},
    {Gdxc, 0xA04, 2},    {Mch, 0x6438, 0x14A0000},
    // clang-format on
};

void RouteEvents(const PcieLinkOps& peg, bool enable) {
  // The order must follow Block, whose values index this array: Mch is 0 and Gdxc is 5.
  const MmioBlock blocks[] = {peg.MchBar, peg.DmiBar, PegPortPci(0), PegPortPci(1), PegPortPci(2), peg.GdxcBar};
  // Turning the routing off writes zeros to the same registers; their earlier values are not
  // saved.
  for (const auto [where, offset, value] : EventRouting) blocks[where].Write<u32>(offset, enable ? value : 0);
}

void EnableErrorCounting(const PcieLinkOps& peg) { RouteEvents(peg, true); }
void DisableErrorCounting(const PcieLinkOps& peg) { RouteEvents(peg, false); }

void ClearErrorCounters() {
  for (const u8 index : Indexes(CounterCount)) {
    // The counter is stopped first, so that its event, mask and value do not change under a
    // running count.
    Counter(index).Write<CounterControl>(CounterControl::Stopped);
    Counter(index).Write<CounterEvent>(0);
    Counter(index).Write<CounterMask>(CounterMask::Initial);
    Counter(index).Write<CounterValue>(0);
  }
}

void StartErrorCounters() {
  constexpr u32 SettleUs = 1000;
  // The events are chosen before anything starts; counter 2 gets 0xA102. One write to counter 0
  // then starts the whole bank, and after 1 ms each counter gets its own running value, 0x22102
  // for counter 2.
  for (const u8 index : Indexes(CounterCount)) Counter(index).Write<CounterEvent>(CounterEvent::ReceiverErrors + index);
  Counter(0).Write<CounterControl>(CounterControl::StartAll);
  MicrosecondDelay(SettleUs);
  for (const u8 index : Indexes(CounterCount)) Counter(index).Write<CounterControl>(CounterControl::Running + index);
}

void ResetErrorCounters() {
  ClearErrorCounters();
  StartErrorCounters();
}

struct CounterAccess {
  MmioBlock HostBridge;
  MmioBlock Device;
};

CounterAccess LocateCounterDevice() {
  // The register holds the base of memory-mapped configuration space with attributes in its low
  // bits. If it reads 0xE0000001, the host bridge is at 0xE0000000 and device 7 at 0xE0038000.
  const MmioBlock hostBridge{With(HostBridgePci.Read<PciExpressBarAddress>(), PciExpressBarAddress::Attributes(0))};
  return {hostBridge, hostBridge.At(PciExpressOffset(0, CounterDevice, 0))};
}

}  // namespace

void OpenErrorCounters(const PcieLinkOps& peg) {
  EnableErrorCounting(peg);
  const auto [hostBridge, device] = LocateCounterDevice();
  // The device has to be enabled in the host bridge before its own configuration registers can be
  // reached.
  hostBridge.Update<DeviceEnable<>>(DeviceEnable<>::ErrorCounters(true));
  device.Write<CounterBar>(CounterBase);
  device.Write<CounterBarHigh>(0);
  // Memory decoding comes on only once the BAR holds its address, and the counters can be reached
  // only after that.
  device.Update<PciCommand>(PciCommand::MemoryDecode(true));
  ResetErrorCounters();
}

void CloseErrorCounters(const PcieLinkOps& peg) {
  // The counters have to be cleared while their address is still decoded.
  ClearErrorCounters();
  const auto [hostBridge, device] = LocateCounterDevice();
  // Decoding goes off before the BAR is wiped, so the device never answers at address 0.
  device.Update<PciCommand>(PciCommand::MemoryDecode(false));
  device.Update<CounterBar>(CounterBar::Address(0));
  device.Write<CounterBarHigh>(0);
  hostBridge.Update<DeviceEnable<>>(DeviceEnable<>::ErrorCounters(false));
  DisableErrorCounting(peg);
}

u32 ReadErrorCounter(const PegPortRecord& port) { return Counter(port.Function).Read<CounterValue>(); }

u32 CountErrorsAfter(const PegPortRecord& port, u32 dwellUs, u32 base) {
  MicrosecondDelay(dwellUs);
  // Unsigned subtraction stays right when the 32-bit value wraps: from a base of 0xFFFFFFFE to a
  // reading of 3 is 5 errors.
  return ReadErrorCounter(port) - base;
}

}  // namespace vey
