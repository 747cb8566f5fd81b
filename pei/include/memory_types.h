// The vocabulary of memory init, and the records that its formats share.
#pragma once

#include <array>
#include <utility>

#include "base/types.h"

namespace vey {

inline constexpr u8 MaxChannels = 2;
inline constexpr u8 MaxDimms = 2;  // per channel
inline constexpr u8 MaxRanks = 4;  // per channel: rank r is rank r % 2 of DIMM r / 2
inline constexpr u8 RanksPerDimm = 2;
inline constexpr u8 MaxBytes = 9;  // byte lanes per channel; the last carries ECC
inline constexpr u8 DataBytes = 8;
inline constexpr u8 BitsPerByte = 8;

template <typename T>
using PerChannel = std::array<T, MaxChannels>;
template <typename T>
using PerDimm = std::array<T, MaxDimms>;
template <typename T>
using PerRank = std::array<T, MaxRanks>;
template <typename T>
using PerByte = std::array<T, MaxBytes>;
template <typename T>
using PerBit = std::array<T, BitsPerByte>;

enum class MemInitStatus : u32 {
  MemStatusSuccess = 0,
  MemStatusFailure = 1,
  MemStatusBadParameter = 2,
  MemStatusClNotEncodable = 3,
  MemStatusEmptyWindow = 6,
  MemStatusReceiveEnableWidth = 7,
  MemStatusWriteLevelingWindow = 8,
  MemStatusNarrowEye = 9,
  MemStatusCommandTraining = 12,
  MemStatusTwrNotEncodable = 13,
  MemStatusDdrTypeNotAllowed = 14,
  MemStatusChannelAbsent = 15,
  MemStatusTimeout = 18,
  MemStatusTestEngineError = 20,
  MemStatusFrequency = 22,
  MemStatusNoUsableDimm = 23,
  MemStatusSavedDataUnusable = 24,
  MemStatusRoundTrip = 25,
  MemStatusMixedDdrTypes = 26,
  MemStatusRestartPass = 28,
  MemStatusTwrTrtpMismatch = 29,
  MemStatusUnsupportedModule = 30,
  MemStatusControllerAbsent = 33,
  MemStatusTurnaround = 35,
};
using enum MemInitStatus;

constexpr bool IsError(MemInitStatus status) { return status != MemStatusSuccess; }

enum class MemInitBootMode : u32 { Cold, Warm, S3, Fast };
enum class DdrTechnology : i32 { Ddr4, Ddr3, Lpddr3, Unknown };
enum class MemoryProfile : u8 { Standard, UserDefined, Xmp1, Xmp2 };
enum class ReferenceClock : u32 { Mhz133, Mhz100 };

inline constexpr std::array AllProfiles = {MemoryProfile::Standard, MemoryProfile::UserDefined, MemoryProfile::Xmp1,
                                           MemoryProfile::Xmp2};

template <typename T>
struct [[gnu::packed]] PerProfile {
  std::array<T, AllProfiles.size()> Values;

  constexpr T& operator[](MemoryProfile profile) { return Values[std::to_underlying(profile)]; }
  constexpr const T& operator[](MemoryProfile profile) const { return Values[std::to_underlying(profile)]; }
};

// Of the controller, a channel or a DIMM.
enum class Presence : i32 { Absent = 0, Disabled = 1, Present = 2, Unsupported = 3 };

using MemInitVersion = std::array<u8, 4>;
using SpdImage = std::array<u8, 512>;

// In clocks, except Tck.
struct [[gnu::packed]] TimingSet {
  u32 Tck;  // fs
  u16 NMode, Cl, Cwl, Tfaw, Tras, TrcdTrp, Trefi, Trfc, Trfc2, Trfc4, TrpAb, Trrd, TrrdL, TrrdS, Trtp, Twr, Twtr;
  u16 TwtrL, TwtrS;
};
static_assert(sizeof(TimingSet) == 42);

// The mode registers of a rank, as last written.
struct [[gnu::packed]] RankModeRegisters {
  static constexpr u8 LpddrMr11Slot = 7;
  std::array<u16, 8> Mr;
  PerByte<u8> DeviceMr6;  // DDR4: the VrefDQ of each device
};
static_assert(sizeof(RankModeRegisters) == 25);

// The module types of the SPD standards.
namespace ModuleTypes {
enum : u8 { Registered = 1, Unbuffered, SoDimm, LpDimm = 7, Ddr3EccSoDimm, Ddr4EccSoDimm, SolderedDown = 14 };
}

struct [[gnu::packed]] DimmOutput {
  Presence Status;
  DdrTechnology DdrType;
  u8 ModuleType;
  u32 SizeMb;
  u32 Rows;
  u16 Columns;
  u16 SpdIdentityCrc;
  u8 Ranks;
  u8 Banks;  // per bank group
  u8 BankGroups;
  u8 BusWidth;
  u8 DeviceWidth;
  u8 DeviceWidthCode;
  u8 DensityCode;
  u8 MaxActivateCode;
  u8 RawCard;
  u8 RawCardRevision;
  u8 XmpProfiles;  // bit 0: profile 1, bit 1: profile 2
  u8 XmpRevision;
  u8 EccCapable;
  u8 Mirrored;
  u8 Srt, Asr, Pasr, Odts, ExtendedTemp, Refresh2x;
  PerProfile<TimingSet> Timings;
  std::array<RankModeRegisters, RanksPerDimm> ModeRegisters;
  u16 DataWidth;  // bytes in use: 9 with ECC
  std::array<u8, 40> Reserved;
};
static_assert(sizeof(DimmOutput) == 301);

// The physical addresses that the controller is given when it enters normal mode.
struct [[gnu::packed]] RefreshSettings {
  u8 Count;
  std::array<u64, 4> Addresses;
};

// DRAM makers whose parts need special handling.
struct VendorQuirk {
  std::array<u8, 3> Flags;

  constexpr bool FirstOrSecond() const { return Flags[0] != 0 || Flags[1] != 0; }
};

struct [[gnu::packed]] DramAddress {
  u8 Controller;
  u8 Channel;
  u8 Dimm;
  u8 Rank;
  u8 BankGroup;  // without bank groups, the third bank bit
  u8 Bank;
  u16 Column;
  u32 Row;

  bool operator==(const DramAddress&) const = default;
};
static_assert(sizeof(DramAddress) == 12);

}  // namespace vey
