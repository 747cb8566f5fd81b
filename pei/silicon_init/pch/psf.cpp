#include "pei/silicon_init/pch/psf.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/bits.h"

namespace vey {
namespace {

constexpr u32 FunctionBlockSize = 0x100;

struct Destination : Register<0> {};
struct GrantCount : Register<0> {
  static constexpr Field<4, 0> Count{};
};

// A root port has two grant counts side by side in one array, and a third in another.
struct GrantIndexes {
  u8 Pair;
  u8 Single;
};
using ControllerGrants = std::array<GrantIndexes, RootPortsPerController>;

constexpr ControllerGrants LpGrantIndexes[] = {
    {{{0x05, 0x04}, {0x08, 0x05}, {0x0B, 0x06}, {0x0E, 0x07}}},
    {{{0x13, 0x0C}, {0x16, 0x0D}, {0x19, 0x0E}, {0x1C, 0x0F}}},
    {{{0x21, 0x14}, {0x24, 0x15}, {0x27, 0x16}, {0x2A, 0x17}}},
};

constexpr ControllerGrants HGrantIndexes[] = {
    {{{0x0B, 0x00}, {0x0E, 0x01}, {0x11, 0x02}, {0x14, 0x03}}},
    {{{0x18, 0x04}, {0x1B, 0x05}, {0x1E, 0x06}, {0x21, 0x07}}},
    {{{0x25, 0x0C}, {0x28, 0x0D}, {0x2B, 0x0E}, {0x2E, 0x0F}}},
    {{{0x32, 0x14}, {0x35, 0x15}, {0x38, 0x16}, {0x3B, 0x17}}},
    {{{0x3F, 0x1C}, {0x42, 0x1D}, {0x45, 0x1E}, {0x48, 0x1F}}},
    {{{0xB6, 0x20}, {0xB9, 0x21}, {0xBC, 0x22}, {0xBF, 0x23}}},
};

constexpr u8 GrantsBySplit[][RootPortsPerController] = {{1, 1, 1, 1}, {2, 4, 1, 1}, {2, 4, 2, 4}, {4, 4, 4, 4}};

// Where the root ports' registers are in PSF1.
struct RootPortLayout {
  u16 FirstFunction;  // those of the other ports lie below it
  u16 Destinations;
  u16 PairGrants;
  u16 SingleGrants;
  const ControllerGrants* Grants;
};

constexpr RootPortLayout LpLayout{0x2B20, 0x4198, 0x41CC, 0x45D0, LpGrantIndexes};
constexpr RootPortLayout FirstHLayout{0x3320, 0x41C0, 0x4214, 0x46DC, HGrantIndexes};
constexpr RootPortLayout SecondHLayout{0x3720, 0x4274, 0x42D8, 0x4834, HGrantIndexes};

const RootPortLayout& QueryRootPortLayout() {
  if (IsPchLp()) return LpLayout;
  return QueryPchGeneration() == PchGeneration::Second ? SecondHLayout : FirstHLayout;
}

SidebandBlock MeFunctionBlock(MeFunction function) {
  constexpr u16 Lp[] = {0x0A00, 0x0800, 0x0C00, 0x0B00, 0x0700};
  constexpr u16 H[] = {0x0600, 0x0400, 0x0800, 0x0700, 0x0300};
  return Psf1.At((IsPchLp() ? Lp : H)[std::to_underlying(function)]);
}

}  // namespace

void PsfEnableMeFunction(MeFunction function) { PsfDisableFunction(MeFunctionBlock(function), /*disable=*/false); }
void PsfDisableMeFunction(MeFunction function) { PsfDisableFunction(MeFunctionBlock(function)); }

void PsfDisableFunctionByIndex(u8 index) {
  constexpr u16 Lp[] = {0x1300, 0x1200, 0x1100, 0x1000, 0x0900, 0x0E00, 0x0B00, 0x0A00, 0x0D00, 0x0C00, 0x0F00};
  constexpr u16 H[] = {0x1100, 0x1000, 0x0F00, 0x0E00, 0, 0, 0x0A00, 0x0900, 0x0C00, 0x0B00, 0x0D00};
  PsfDisableFunction(Psf3.At((IsPchLp() ? Lp : H)[index]));
}

void PsfDisableTableDevice(u8 index) {
  constexpr u16 Devices[] = {0x0500, 0x0400, 0x0300, 0x0200};
  PsfDisableFunction(Psf2.At(Devices[index]));
}

void PsfDisableSeriesDevice() { PsfDisableFunction(Psf1.At(IsPchLp() ? 0x1000 : 0x0C00)); }

void PsfDisableRootPort(u8 port) {
  PsfDisableFunction(Psf1.At(QueryRootPortLayout().FirstFunction - port * FunctionBlockSize));
}

// Ports are grouped by PCI device. Those of the first device are written even on a PCH that is not known to have them.
void PsfSetRootPortDestinations() {
  constexpr u8 PortsPerDevice = 8;
  constexpr u32 FirstIds[] = {0x1C0, 0x1D0, 0x1B0};
  const SidebandBlock destinations = Psf1.At(QueryRootPortLayout().Destinations);
  for (const u8 port : Indexes(std::max(PchRootPortCount(), PortsPerDevice))) {
    const u32 id = FirstIds[port / PortsPerDevice] + 2 * (port % PortsPerDevice);
    destinations.At(port * sizeof(u32)).Write<Destination>(id);
  }
}

Status PsfSetRootPortGrants(u8 controller, LaneSplit split) {
  if (split > LaneSplit::OneX4) return Status::InvalidParameter;
  const RootPortLayout& layout = QueryRootPortLayout();
  for (const u8 port : Indexes(RootPortsPerController)) {
    const auto grant = [count = GrantsBySplit[std::to_underlying(split)][port]](u32 array, u32 index) {
      Psf1.At(array + index * sizeof(u32)).Update<GrantCount>(GrantCount::Count(count));
    };
    const auto [pair, single] = layout.Grants[controller][port];
    grant(layout.PairGrants, pair);
    grant(layout.PairGrants, pair + 1);
    grant(layout.SingleGrants, single);
  }
  return Status::Success;
}

}  // namespace vey
