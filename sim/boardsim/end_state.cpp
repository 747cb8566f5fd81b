#include "sim/boardsim/end_state.h"

#include <fmt/core.h>

#include "sim/board/dimm_supply.h"
#include "sim/board/dmi.h"
#include "sim/board/dram.h"
#include "sim/board/graphics.h"
#include "sim/board/host_bridge.h"
#include "sim/board/hpet.h"
#include "sim/board/me.h"
#include "sim/board/memory_ranges.h"
#include "sim/board/p2sb.h"
#include "sim/board/pch.h"
#include "sim/board/peg.h"
#include "sim/board/sideband.h"
#include "sim/boardsim/hob_list.h"

namespace sim {
namespace {

constexpr u64 MiB = u64{1} << 20;
constexpr u64 FourGiB = u64{4096} * MiB;

class Faults {
 public:
  template <typename... Arguments>
  void Add(std::string_view check, fmt::format_string<Arguments...> format, Arguments&&... arguments) {
    lines_.push_back(fmt::format("{}: {}", check, fmt::format(format, std::forward<Arguments>(arguments)...)));
  }
  std::vector<std::string> Lines() && { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// The SMRAM ranges that the SMM phase may use, from the PI standard.
constexpr Guid SmramReserve = MakeGuid(0x6DADF1D1, 0xD4CC, 0x4910, {0xBB, 0x6E, 0x82, 0xB1, 0xFD, 0x80, 0xFF, 0x3D});
// The ChipsetInit versions that the firmware found: a revision byte, three reserved, then the ME's version word and
// the PCH's.
constexpr Guid ChipsetInitVersions =
    MakeGuid(0xC1392859, 0x1F65, 0x446E, {0xB3, 0xF5, 0x84, 0x35, 0xFC, 0xC7, 0xD1, 0xC4});
constexpr usize MeChipsetInit = 4, PchChipsetInit = 6;

// --- The memory map, as the host bridge has it

struct MemoryMap {
  u64 TopOfMemory, TopOfLowDram, TopOfUpperDram;
  std::optional<Range> Remap;
  u64 Tseg, StolenGtt, StolenData;
  u32 GraphicsControl;
  u64 MeBase, MeMask;
  bool MeEnabled;
};

MemoryMap ReadMemoryMap(const RegisterFile& config) {
  using R = MemoryRanges;
  const auto wide = [&](u32 offset) { return (u64{config[offset + 4]} << 32 | config[offset]) & R::AddressBits; };
  const auto low = [&](u32 offset) { return u64{config[offset]} & R::AddressBits; };
  MemoryMap map{
      .TopOfMemory = wide(R::TopOfMemory),
      .TopOfLowDram = low(R::TopOfLowDram),
      .TopOfUpperDram = wide(R::TopOfUpperDram),
      .Tseg = low(R::Tseg),
      .StolenGtt = low(R::StolenGtt),
      .StolenData = low(R::StolenData),
      .GraphicsControl = config[R::GraphicsControl],
      .MeBase = wide(R::MeBase),
      .MeMask = wide(R::MeMask),
      .MeEnabled = BitSet(config[R::MeMask], R::MeEnable),
  };
  const u64 remapBase = wide(R::RemapBase), remapLimit = wide(R::RemapLimit);
  if (remapBase <= remapLimit) map.Remap = Range{remapBase, remapLimit + MiB - remapBase};
  return map;
}

u64 DramInUse(const Dram& dram) {
  u64 bytes = 0;
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      if (!BitSet(dram.RanksInUse(channel), rank)) continue;
      const DramRank& device = dram.Rank(channel, rank);
      bytes += u64{device.Banks} * device.Rows * device.Columns * 8;  // 64 data bits a channel
    }
  }
  return bytes;
}

std::string Mb(u64 bytes) { return fmt::format("{} MB", bytes / MiB); }

u64 Shared(const Range& one, const Range& other) {
  const u64 base = std::max(one.Base, other.Base), end = std::min(one.End(), other.End());
  return end > base ? end - base : 0;
}

void CheckMemoryMap(Machine& machine, const MemoryMap& map, Faults& faults) {
  constexpr std::string_view Check = "memory map";
  const u64 fitted = DramInUse(machine.Board.Get<Dram>());
  const u64 uma = u64{Me::UmaMb} * MiB;
  if (map.TopOfMemory != fitted) faults.Add(Check, "TOM is {}, the DRAM in use {}", Mb(map.TopOfMemory), Mb(fitted));
  if (!map.MeEnabled || map.MeBase + uma != map.TopOfMemory || map.MeMask != (~(uma - 1) & MemoryRanges::AddressBits)) {
    faults.Add(Check, "the ME's {} are not the top of DRAM: base {}, mask {:#x}{}", Mb(uma), Mb(map.MeBase), map.MeMask,
               map.MeEnabled ? "" : ", not enabled");
  }
  const u64 usable = map.TopOfMemory - std::min(map.TopOfMemory, uma);
  const std::pair<const char*, u64> below[] = {
      {"TSEG", map.Tseg}, {"BGSM", map.StolenGtt}, {"BDSM", map.StolenData}, {"TOLUD", map.TopOfLowDram}};
  for (usize index = 0; index + 1 < std::size(below); ++index) {
    if (below[index].second > below[index + 1].second) {
      faults.Add(Check, "{} {} lies above {} {}", below[index].first, Mb(below[index].second), below[index + 1].first,
                 Mb(below[index + 1].second));
    }
  }
  if (map.TopOfLowDram > std::min(usable, FourGiB))
    faults.Add(Check, "TOLUD {} lies above the usable DRAM", Mb(map.TopOfLowDram));
  // DRAM under the hole below 4 GB reappears just above the rest, all of it.
  const u64 hidden = std::min(usable, FourGiB) - std::min(map.TopOfLowDram, std::min(usable, FourGiB));
  if (map.Remap) {
    const Range expected{std::max(usable, FourGiB), hidden};
    if (map.Remap->Base != expected.Base || map.Remap->Length != expected.Length ||
        map.TopOfUpperDram != expected.End()) {
      faults.Add(Check, "the remap window {}..{} and TOUUD {} do not move the {} under the hole to {}",
                 Mb(map.Remap->Base), Mb(map.Remap->End()), Mb(map.TopOfUpperDram), Mb(hidden), Mb(expected.Base));
    }
  } else if (map.TopOfUpperDram != usable) {
    faults.Add(Check, "TOUUD is {} without remapping, the usable DRAM {}", Mb(map.TopOfUpperDram), Mb(usable));
  }
}

// GGC gives the sizes of the graphics device's two ranges. Its data memory (bits 15:8) is a number of 32 MB, but codes
// 0xF0 to 0xFE count 4 MB from 4 MB and 0xFF is reserved; the GTT's memory (bits 7:6) is none, 2, 4 or 8 MB.
std::optional<u64> GraphicsDataSize(u32 control) {
  const u32 code = Bits(control, 15, 8);
  if (code == 0xFF) return std::nullopt;
  return code < 0xF0 ? code * 32 * MiB : (code - 0xEF) * 4 * MiB;
}

u64 GraphicsGttSize(u32 control) {
  const u32 code = Bits(control, 7, 6);
  return code != 0 ? MiB << code : 0;
}

// The DRAM from BGSM to TOLUD is the graphics device's, and it uses what GGC gives of it from BGSM and from BDSM. A
// range longer than its place runs into the next one; a shorter one leaves DRAM that the graphics device does not use
// and the system may not. A graphics device that DEVEN disables, or that the part lacks, has no range.
void CheckStolenMemory(Machine& machine, const MemoryMap& map, Faults& faults) {
  constexpr std::string_view Check = "stolen memory";
  const bool graphics = machine.Board.Get<Graphics>().Function.Visible();
  const std::optional<u64> data = graphics ? GraphicsDataSize(map.GraphicsControl) : 0;
  if (!data) return faults.Add(Check, "GGC {:#06x} has the reserved size code 0xFF", map.GraphicsControl);
  const u64 gtt = graphics ? GraphicsGttSize(map.GraphicsControl) : 0;
  const auto follows = [&](std::string_view range, std::string_view base, u64 start, u64 size, std::string_view next,
                           u64 end) {
    if (start + size == end) return;
    faults.Add(Check, "the {} of {} at {} {} ends at {}, {} is {}{}", range, Mb(size), base, Mb(start),
               Mb(start + size), next, Mb(end), graphics ? "" : ", with no graphics device");
  };
  follows("GTT's memory", "BGSM", map.StolenGtt, gtt, "BDSM", map.StolenData);
  follows("graphics data memory", "BDSM", map.StolenData, *data, "TOLUD", map.TopOfLowDram);
}

// The SMRAM reserve HOB of the PI standard: a count, then from the next eight-byte boundary a descriptor of 32 bytes
// for each range, its physical start first and its size at +16.
namespace smram_hob {
constexpr usize Count = 0, FirstRange = 8, RangeSize = 32;
constexpr usize PhysicalStart = 0, PhysicalSize = 16;
}  // namespace smram_hob

// The SMRAM ranges follow one another from the base of TSEG, and cover all of it but the part at its top that the host
// bridge keeps for itself.
void CheckSmram(Machine& machine, const Range& tseg, const HobList& list, Faults& faults) {
  constexpr std::string_view Check = "SMRAM HOB";
  const auto found = list.Guided.find(SmramReserve);
  if (found == list.Guided.end() || found->second.size() != 1)
    return faults.Add(Check, "{} of them", found == list.Guided.end() ? 0 : found->second.size());
  const u64 kept = std::min<u64>(machine.Board.Description().Processor.TsegKeptMb * MiB, tseg.Length);
  const Range smram{tseg.Base, tseg.Length - kept};
  const std::span<const u8> data = found->second.front();
  const u32 count = Little<u32>(data, smram_hob::Count);
  if (count == 0 && tseg.Length != 0) return faults.Add(Check, "no range for the TSEG of {}", Mb(tseg.Length));
  u64 next = smram.Base;
  for (u32 index = 0; index < count; ++index) {
    const usize at = smram_hob::FirstRange + smram_hob::RangeSize * index;
    const Range range{Little<u64>(data, at + smram_hob::PhysicalStart),
                      Little<u64>(data, at + smram_hob::PhysicalSize)};
    if (at + smram_hob::RangeSize > data.size() || range.Base != next || !range.Inside(tseg)) {
      return faults.Add(Check, "range {} at {:#x}..{:#x} does not follow on at {:#x} inside TSEG", index, range.Base,
                        range.End(), next);
    }
    next = range.End();
  }
  if (next != smram.End()) {
    faults.Add(Check, "the ranges end at {:#x}; TSEG of {} less the {} that the host bridge keeps ends at {:#x}", next,
               Mb(tseg.Length), Mb(kept), smram.End());
  }
}

void CheckHobs(Machine& machine, const MemoryMap& map, const HobList& list, Faults& faults) {
  if (!list.Readable()) return faults.Add("HOBs", "the list cannot be read: {}", list.Problem);

  // Every range is DRAM that the map gives, and no two claim the same bytes.
  constexpr std::string_view Check = "resource HOBs";
  const Range low{0, map.TopOfLowDram}, high{FourGiB, map.TopOfUpperDram > FourGiB ? map.TopOfUpperDram - FourGiB : 0};
  const Range legacyHole{0xA0000, 0x60000}, tseg{map.Tseg, map.StolenGtt - map.Tseg};
  u64 covered = 0;
  for (usize index = 0; index < list.Resources.size(); ++index) {
    const auto& [type, range] = list.Resources[index];
    if (type != ResourceType::SystemMemory && type != ResourceType::MemoryReserved) continue;
    if (!range.Inside(low) && !range.Inside(high)) {
      faults.Add(Check, "{:#x}..{:#x} is not DRAM below TOLUD or between 4 GB and TOUUD", range.Base, range.End());
    }
    if (type == ResourceType::SystemMemory && (range.Overlaps(tseg) || range.Overlaps(legacyHole))) {
      faults.Add(Check, "system memory {:#x}..{:#x} takes in TSEG or the legacy hole", range.Base, range.End());
    }
    for (usize other = index + 1; other < list.Resources.size(); ++other) {
      if (range.Overlaps(list.Resources[other].second)) {
        faults.Add(Check, "{:#x}..{:#x} overlaps {:#x}..{:#x}", range.Base, range.End(),
                   list.Resources[other].second.Base, list.Resources[other].second.End());
      }
    }
    // The legacy hole may be described or left out, so it counts once either way.
    covered += range.Length - Shared(range, legacyHole);
  }
  const bool resumed = list.BootMode == S3ResumeBootMode;
  if (!resumed && covered + legacyHole.Length < low.Length + high.Length) {
    faults.Add(Check, "they cover {} of the {} that the map gives", Mb(covered + legacyHole.Length),
               Mb(low.Length + high.Length));
  }
  const auto isTseg = [&](const auto& resource) {
    return resource.first == ResourceType::MemoryReserved && resource.second.Base == tseg.Base &&
           resource.second.Length == tseg.Length;
  };
  if (!resumed && std::ranges::none_of(list.Resources, isTseg)) {
    faults.Add(Check, "no reserved range is TSEG, {:#x}..{:#x}", tseg.Base, tseg.End());
  }

  CheckSmram(machine, tseg, list, faults);

  const std::optional<MemoryInfo> info = ReadMemoryInfo(list);
  if (!info) {
    if (!resumed) faults.Add("memory information HOB", "none");
    return;
  }
  if (info->TotalMb != map.TopOfMemory / MiB) {
    faults.Add("memory information HOB", "{} MB in all, TOM {}", info->TotalMb, Mb(map.TopOfMemory));
  }
  const u8 fitted = std::to_underlying(machine.Board.Get<Dram>().Type());
  if (info->Technology != fitted) {
    faults.Add("memory information HOB", "technology {}, the DRAM fitted is {}", info->Technology, fitted);
  }
}

// --- The ME and the P2SB

void CheckMe(Machine& machine, const MemoryMap& map, PowerEvent event, Faults& faults) {
  constexpr std::string_view Check = "ME";
  Me& me = machine.Board.Get<Me>();
  if (!me.Heci1.Function.Visible()) return;
  if (!me.DramInitDone) return faults.Add(Check, "no DRAM-init-done reached it");
  const u32 data = *me.DramInitDone;
  if (Bits(data, 15, 0) != Bits(map.MeBase / MiB, 15, 0)) {
    faults.Add(Check, "DRAM-init-done gives its memory at {} MB, the map at {}", Bits(data, 15, 0), Mb(map.MeBase));
  }
  // Memory that survived a warm reset must be said to have survived; a boot that brought memory up found some.
  constexpr u8 Done = 0x10, ContentsLost = 0x13;
  const u8 status = Bits(data, 31, 24);
  const bool kept = event == PowerEvent::S3;
  if (status != Done && (kept || status != ContentsLost)) {
    faults.Add(Check, "DRAM-init-done has the status {:#04x} after memory came up", status);
  }
}

// A config block of the policy holds its fields after a header of 28 bytes; the board reads them by their places.
constexpr usize FirstPolicyWord = 28, SecondPolicyWord = 32;

// Where the board maker wants the HPET, and who its interrupt messages come from, as the policy's block holds them.
struct HpetPolicy {
  u32 Flags;  // bit 1: the requester below is valid; bits 15:8 bus, 20:16 device, 23:21 function
  u32 Base;   // 0 for the first of the four windows
};

HpetPolicy ReadHpetPolicy(Machine& machine) {
  const auto& block = machine.Policy<vey::HpetIoApicConfig>();
  const std::span bytes(reinterpret_cast<const u8*>(&block), sizeof(block));
  return {Little<u32>(bytes, FirstPolicyWord), Little<u32>(bytes, SecondPolicyWord)};
}

std::string Window(std::optional<u32> base) { return base ? fmt::format("at {:#010x}", *base) : "nowhere"; }

// Hidden or not, the P2SB keeps decoding what it was set to: the sideband window where the board has its private
// registers, the HPET where the policy puts it, and the requester id that the HPET's messages carry.
void CheckP2sb(Machine& machine, Faults& faults) {
  constexpr std::string_view Check = "P2SB";
  constexpr u32 SidebandWindow = 0xFD000000, FirstHpetWindow = 0xFED00000;
  const P2sb& p2sb = machine.Board.Get<P2sb>();
  if (p2sb.Hidden() != p2sb.HiddenAtReset()) {
    faults.Add(Check, "left {}; the boot found it {}", p2sb.Hidden() ? "hidden" : "visible",
               p2sb.HiddenAtReset() ? "hidden" : "visible");
  }
  const std::optional<u32> sideband = p2sb.Function.MemoryBase(P2sb::SidebandBar);
  if (sideband != SidebandWindow) {
    faults.Add(Check, "the sideband window decodes {}; it belongs at {:#010x}", Window(sideband), SidebandWindow);
  }

  const HpetPolicy policy = ReadHpetPolicy(machine);
  const u32 hpet = policy.Base != 0 ? policy.Base : FirstHpetWindow;
  const std::optional<u32> placed = machine.Board.Get<Hpet>().Base;
  if (placed != hpet) faults.Add(Check, "the HPET decodes {}; its settings give {:#010x}", Window(placed), hpet);
  if (BitSet(policy.Flags, 1)) {
    const u32 wanted = Bits(policy.Flags, 15, 8) << 8 | Bits(policy.Flags, 20, 16) << 3 | Bits(policy.Flags, 23, 21);
    const u32 requester = Bits(p2sb.Function.Config[P2sb::HpetRequester], 15, 0);
    if (requester != wanted) {
      faults.Add(Check, "the HPET's messages come from {:02x}:{:02x}.{}; its settings give {:02x}:{:02x}.{}",
                 Bits(requester, 15, 8), Bits(requester, 7, 3), Bits(requester, 2, 0), Bits(wanted, 15, 8),
                 Bits(wanted, 7, 3), Bits(wanted, 2, 0));
    }
  }
}

// --- The links

// The settings that the board maker gives for the links, as the policy's block holds them.
struct LinkPolicy {
  u32 Links;   // DMI speed limit in bits 3:2; by PEG port p, enable in bits 11:10 + 2p, speed limit in bits 17:16 + 2p
  u32 Widths;  // by PEG port p, the width limit in bits 2:0 + 3p: 1 to 4 for x1 to x8
};

LinkPolicy ReadLinkPolicy(Machine& machine) {
  const auto& block = machine.Policy<vey::SaPcieConfig>();
  const std::span bytes(reinterpret_cast<const u8*>(&block), sizeof(block));
  return {Little<u32>(bytes, FirstPolicyWord), Little<u32>(bytes, SecondPolicyWord)};
}

u8 Limited(u8 fastest, u32 limit) { return limit != 0 ? std::min<u8>(fastest, limit) : fastest; }

// Whether the board maker has the firmware compare the ME's ChipsetInit version with its PCH's, as the policy's block
// holds it: bit 0 of the word after the header.
bool ComparesChipsetInit(Machine& machine) {
  const auto& block = machine.Policy<vey::ChipsetInitConfig>();
  const std::span bytes(reinterpret_cast<const u8*>(&block), sizeof(block));
  return BitSet(Little<u32>(bytes, FirstPolicyWord), 0);
}

// Whether the firmware asks the ME for its ChipsetInit version. A boot that compares asks an ME that can answer; one
// that does not compare, and a resume, which comes back quickly, write the PCH's own settings without asking. A PCH of
// an unknown stepping has no settings that the board can hold the firmware to.
enum class Question { Asked, NotAsked, EitherWay };

Question ChipsetInitQuestion(Machine& machine) {
  const Me& me = machine.Board.Get<Me>();
  if (!me.PchSteppingKnown) return Question::EitherWay;
  // A resume that takes a reset goes on as a full boot.
  if (machine.Settings.BootMode == vey::PiBootMode::S3Resume || !ComparesChipsetInit(machine))
    return Question::NotAsked;
  return me.Answers() ? Question::Asked : Question::EitherWay;
}

void CheckDmi(Machine& machine, const LinkPolicy& policy, Question question, Faults& faults) {
  constexpr std::string_view Check = "DMI";
  Dmi& dmi = machine.Board.Get<Dmi>();
  const RegisterFile& fuses = machine.Board.Get<HostBridge>().Config;
  const u8 processor = BitSet(fuses[MemoryRanges::FusesA], MemoryRanges::DmiGen1Only)   ? 1
                       : BitSet(fuses[MemoryRanges::FusesB], MemoryRanges::DmiGen2Only) ? 2
                                                                                        : 3;
  const u8 pch = Bits(dmi.PchEnd[Dmi::PchLinkCapabilities], 3, 0);
  // Only a processor with graphics ports raises the link above its first speed.
  const bool raised =
      std::ranges::any_of(machine.Board.Get<Peg>().Ports, [](const Peg::Port& port) { return port.LaneCount != 0; });

  // The PCH's lanes take the ChipsetInit settings of the version that the ME holds. When that is not the version that
  // the PCH's stepping is built for, the lanes are left without them, and DMI lanes without their settings are held
  // to Gen1, the speed that needs none. A boot that asks the ME does so before the link trains.
  const Me& me = machine.Board.Get<Me>();
  const auto& answer = me.ChipsetInitAnswered;
  const std::optional<u64> trained = dmi.TrainedAtNs();
  if (question == Question::Asked) {
    if (!answer) {
      faults.Add(Check, "the ME was never asked for its ChipsetInit version");
    } else if (trained && *trained < answer->AtNs) {
      faults.Add(Check, "trained before the ME was asked for its ChipsetInit version");
    }
    if (me.ChipsetInitVersion != me.PchChipsetInit) {
      if (dmi.Speed() != 1) {
        faults.Add(Check, "runs at Gen{}; the ME holds ChipsetInit {:#06x}, not the PCH's {:#06x}", dmi.Speed(),
                   me.ChipsetInitVersion, me.PchChipsetInit);
      }
      return;
    }
  } else if (question == Question::EitherWay && answer && answer->Version != me.PchChipsetInit && trained &&
             answer->AtNs < *trained) {
    // Where the board cannot tell whether the firmware asks, an answer that came before the link trained still holds.
    if (dmi.Speed() != 1) {
      faults.Add(Check, "runs at Gen{}, trained after the ME answered ChipsetInit {:#06x}, not the PCH's {:#06x}",
                 dmi.Speed(), answer->Version, me.PchChipsetInit);
    }
    return;
  }
  const u8 expected = raised ? Limited(std::min(processor, pch), Bits(policy.Links, 3, 2)) : 1;
  if (dmi.Speed() != expected)
    faults.Add(Check, "runs at Gen{}; it can, and its settings ask for, Gen{}", dmi.Speed(), expected);
}

// The firmware hands the ME's answer on to later phases beside the version that the PCH's stepping is built for, in
// one HOB when it asked. Later phases may ask again, so only the first answer since the reset is the firmware's.
void CheckChipsetInitHob(Machine& machine, const HobList& list, Question question, Faults& faults) {
  constexpr std::string_view Check = "ChipsetInit HOB";
  const Me& me = machine.Board.Get<Me>();
  const auto found = list.Guided.find(ChipsetInitVersions);
  const usize count = found != list.Guided.end() ? found->second.size() : 0;
  const auto& answer = me.ChipsetInitAnswered;
  if (count == 0) {
    if (question == Question::Asked) faults.Add(Check, "none, though the boot compares the ME's version");
    return;
  }
  if (question == Question::NotAsked) {
    return faults.Add(Check, "{} of them, though the boot {}", count,
                      machine.Settings.BootMode == vey::PiBootMode::S3Resume ? "is a resume" : "does not compare");
  }
  if (!answer) return faults.Add(Check, "{} of them, though the ME gave no answer", count);
  if (count != 1) return faults.Add(Check, "{} of them, not one", count);
  const std::span<const u8> data = found->second.front();
  const u16 meVersion = Little<u16>(data, MeChipsetInit), pchVersion = Little<u16>(data, PchChipsetInit);
  if (meVersion != answer->Version || pchVersion != me.PchChipsetInit) {
    faults.Add(Check, "gives the ME's version as {:#06x} and the PCH's as {:#06x}; they are {:#06x} and {:#06x}",
               meVersion, pchVersion, answer->Version, me.PchChipsetInit);
  }
}

void CheckPeg(Machine& machine, const LinkPolicy& policy, Faults& faults) {
  const Peg& peg = machine.Board.Get<Peg>();
  const bool gen3 = !BitSet(machine.Board.Get<HostBridge>().Config[MemoryRanges::FusesB], MemoryRanges::PegGen3Off);
  for (const Peg::Port& port : peg.Ports) {
    if (port.Card == nullptr || port.LaneCount == 0) continue;
    const unsigned number = port.Function.Number;
    const std::string check = fmt::format("PEG port {}", number);
    const bool enabled = Bits(policy.Links, 11 + 2 * number, 10 + 2 * number) != 0;
    if (!enabled) {
      if (port.Width != 0 && port.Function.Visible()) faults.Add(check, "is disabled by its settings but runs");
      continue;
    }
    const u32 widthCode = Bits(policy.Widths, 2 + 3 * number, 3 * number);
    const u8 widthLimit = widthCode >= 1 && widthCode <= 4 ? 1 << (widthCode - 1) : 16;
    const u8 width =
        port.Suffered == Peg::Damage::WidthForGood ? 1 : std::min({port.LaneCount, port.Card->Card.Width, widthLimit});
    const u8 speed = Limited(std::min<u8>(port.Card->Card.Speed, gen3 ? 3 : 2),
                             Bits(policy.Links, 17 + 2 * number, 16 + 2 * number));
    if (port.Width != width || port.Speed != speed) {
      faults.Add(check, "runs at Gen{} x{}; the card, the slot and the settings give Gen{} x{}", port.Speed, port.Width,
                 speed, width);
    }
  }
}

// Above what a module's SPD names for any of its profiles, its devices wear out or fail at once.
void CheckDimmSupply(Machine& machine, Faults& faults) {
  const DimmSupply& supply = machine.Board.Get<DimmSupply>();
  if (supply.RatedMv() != 0 && supply.PeakMv() > supply.RatedMv()) {
    faults.Add("DIMM supply", "reached {} mV; the modules are rated for {} mV at most", supply.PeakMv(),
               supply.RatedMv());
  }
}

}  // namespace

std::vector<std::string> CheckEndState(Machine& machine, PowerEvent event) {
  Faults faults;
  const MemoryMap map = ReadMemoryMap(machine.Board.Get<HostBridge>().Config);
  CheckMe(machine, map, event, faults);
  CheckP2sb(machine, faults);
  const LinkPolicy policy = ReadLinkPolicy(machine);
  const Question question = ChipsetInitQuestion(machine);
  CheckDmi(machine, policy, question, faults);
  CheckPeg(machine, policy, faults);
  CheckMemoryMap(machine, map, faults);
  CheckStolenMemory(machine, map, faults);
  CheckDimmSupply(machine, faults);
  const HobList list = ReadHobList(machine);
  CheckHobs(machine, map, list, faults);
  if (list.Readable()) CheckChipsetInitHob(machine, list, question, faults);
  return std::move(faults).Lines();
}

}  // namespace sim
