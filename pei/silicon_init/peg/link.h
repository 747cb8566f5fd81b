// What the processor's PCIe links have in common: DMI and the PEG ports are built from the same parts.
#pragma once

#include "base/bits.h"
#include "base/poll.h"
#include "base/register.h"
#include "pei/include/sa_config.h"

namespace vey {

inline constexpr u8 Gen1 = 1, Gen2 = 2, Gen3 = 3;

// --- The PCIe capability, from its start

struct LinkCapabilities : Register<0x0C> {
  static constexpr Field<3, 0> MaxSpeed{};
  static constexpr Field<9, 4> MaxWidth{};
};

template <BusWord T = u16>
struct LinkControl : Register<0x10, T> {
  static constexpr Bit<4> Disable{};
  static constexpr Bit<5> Retrain{};
};

struct LinkStatus : Register<0x12, u16> {
  static constexpr Field<3, 0> Speed{};
  static constexpr Field<9, 4> Width{};
  static constexpr Bit<11> Training{};
};

struct LinkControl2 : Register<0x30, u16> {
  static constexpr Field<3, 0> TargetSpeed{};
  static constexpr Bit<6> DeEmphasis{};
};

struct LinkStatus2 : Register<0x32, u16> {
  static constexpr Bit<1> EqualizationComplete{};
};

// --- In a link's own block: DMIBAR, or the configuration space of a PEG port

struct VcStatus {
  static constexpr Bit<1> NegotiationPending{};
};

struct LinkState : Register<0x214> {
  static constexpr Field<19, 16> State{};
  static constexpr u32 L0 = 7;
};

struct LaneStraps : Register<0xD0C> {
  static constexpr Field<19, 16> SelectedLane{};
  static constexpr Bit<20> Reversed{};
};

struct LinkControl3 : Register<0xD98> {
  static constexpr Bit<0> PerformEqualization{};
};

// One for each pair of lanes; the fields are indexed by the lane's place in its pair.
struct LaneEqualization : Register<0xDA0> {
  static constexpr FieldArray<3, 0, 16> RootPreset{};
  static constexpr FieldArray<11, 8, 16> PartnerPreset{};
  static constexpr FieldArray<14, 12, 16> Hint{};

  static constexpr MmioBlock Of(MmioBlock link, u32 lane) { return link.At(lane / 2 * sizeof(u32)); }
};

struct EqualizationControl : Register<0xDD8> {
  static constexpr Bit<1> StaticCoefficients{};
  static constexpr Bit<14> HardwareAdaptation{};
  static constexpr Bit<15> Bypass{};
};

// For every link that is in use.
inline constexpr FixedSetting LinkInUseSetting{0x22C, 0xFFFF2020, 0x2020};

// --- Waiting

// A link is given 100 ms unless its caller says otherwise, and is asked once a millisecond.
bool PollLink(auto holds, u32 tries = 100, u32 intervalUs = 1000) { return PollUpTo(tries, intervalUs, holds); }

enum class AwaitEqualization : bool { No, Yes };

// One limit of 100 ms covers both equalization and the link's return to L0.
bool WaitForL0(MmioBlock link, MmioBlock capability, AwaitEqualization await);

// --- Transmitter presets

inline constexpr u8 DefaultPreset = 7;

constexpr u8 ValidPreset(u8 preset, u8 fallback = DefaultPreset) { return preset <= 9 ? preset : fallback; }

struct Coefficients {
  u8 Pre;
  u8 Cursor;
  u8 Post;

  bool operator==(const Coefficients&) const = default;
};

Coefficients PresetToCoefficients(u8 preset, u8 fullSwing);

// The lane numbers of these two are the register's own, which follow lane reversal.
u8 ReadFullSwing(MmioBlock link, u8 lane);
// Writes nothing when a coefficient needs more than six bits.
void WriteLaneCoefficients(MmioBlock link, u8 lane, Coefficients coefficients);

// `lanes` gives the entry of `presets` for each lane of the link.
template <usize Count>
void ProgramLanePresets(MmioBlock link, const LanePresets<Count>& presets, ByteView lanes, u8 fallbackRootPreset) {
  const auto fieldsOf = [&](u32 index) {
    constexpr u8 MaxHint = 6, FallbackHint = 2;
    const u8 lane = lanes[index];
    return LaneEqualization::RootPreset[index % 2](ValidPreset(presets.Root[lane], fallbackRootPreset)) |
           LaneEqualization::PartnerPreset[index % 2](ValidPreset(presets.Endpoint[lane])) |
           LaneEqualization::Hint[index % 2](presets.Hint[lane] <= MaxHint ? presets.Hint[lane] : FallbackHint);
  };
  for (u32 even = 0; even + 1 < lanes.size(); even += 2) {
    LaneEqualization::Of(link, even).Update<LaneEqualization>(fieldsOf(even) | fieldsOf(even + 1));
  }
}

}  // namespace vey
