/*
 * Decodes the HOB list that the last run left in the engine's heap. ReadHobList bounds the list by
 * the handoff HOB, walks it HOB by HOB and sorts what it knows into a HobList; ReadMemoryInfo then
 * looks up one GUID there and unpacks its packed bytes. The GUID data are spans into the engine's
 * memory, not copies, so they hold only until the next run changes that memory.
 */
#include "sim/boardsim/hob_list.h"

#include <fmt/core.h>

namespace sim {
namespace {

enum HobType : u16 { Handoff = 1, ResourceDescriptor = 3, GuidExtension = 4, EndOfList = 0xFFFF };

constexpr Guid MemoryInfoGuid = MakeGuid(0x9B2071D4, 0xB054, 0x4E0C, {0x8D, 0x09, 0x11, 0xCF, 0x8B, 0x9F, 0x03, 0x23});

// Offsets in the memory information HOB's data.
enum : usize { Technology = 3, DataRate = 4, EccEnabled = 17, TotalMb = 19, Channels = 55 };
enum : usize { ChannelSize = 293, ChannelNumber = 1, Dimms = 171 };
enum : usize {
  DimmSize = 61,
  DimmStatus = 0,
  DimmSlot = 1,
  DimmSizeMb = 2,
  PartNumber = 8,
  PartNumberSize = 20,
  Ranks = 28
};
constexpr u8 Present = 2;

}  // namespace

// A key enters Guided only together with its first span, so front() always has an element.
std::span<const u8> HobList::Find(const Guid& guid) const {
  const auto found = Guided.find(guid);
  return found != Guided.end() ? found->second.front() : std::span<const u8>{};
}

HobList ReadHobList(Machine& machine) {
  HobList list;
  const auto* start = reinterpret_cast<const u8*>(machine.HobList());
  if (start == nullptr) return list.Problem = "there is none", list;
  // The handoff HOB comes first, and says where the list ends.
  constexpr usize HandoffSize = 56, EndOfHobList = 48;
  const u32 address = machine.Outcome().HobList.Address;
  const u64 end = Little<u64>({start, HandoffSize}, EndOfHobList);
  // The end address points at the end HOB, whose 8-byte header is counted in. The bounds are
  // checked before the span is built, so a bad address cannot send the walk beyond a heap's
  // length.
  if (end < address || end + 8 - address > HeapSize) return list.Problem = fmt::format("it ends at {:#x}", end), list;
  const std::span<const u8> bytes(start, end + 8 - address);

  // Stands unless the end HOB clears it or a bad length replaces it. HOBs read before a problem
  // stay in the list.
  list.Problem = "it has no end";
  for (usize offset = 0; offset + 8 <= bytes.size();) {
    const u16 type = Little<u16>(bytes, offset);
    const u16 length = Little<u16>(bytes, offset + 2);
    if (type == EndOfList) {
      list.Problem.clear();
      break;
    }
    // A length of 0 would keep the loop at the same offset for ever.
    if (length < 8 || length % 8 != 0 || offset + length > bytes.size()) {
      list.Problem = fmt::format("a HOB of type {} at offset {:#x} has the length {}", type, offset, length);
      break;
    }
    const std::span<const u8> hob = bytes.subspan(offset, length);
    if (type == Handoff) list.BootMode = Little<u32>(hob, 12);
    if (type == ResourceDescriptor) {
      list.Resources.push_back({ResourceType{Little<u32>(hob, 24)}, {Little<u64>(hob, 32), Little<u64>(hob, 40)}});
    }
    // 8 bytes of header and 16 of GUID come before the data, which may be empty.
    if (type == GuidExtension && length >= 24) {
      Guid guid;
      std::ranges::copy(hob.subspan(8, 16), guid.begin());
      list.Guided[guid].push_back(hob.subspan(24));
    }
    offset += length;
  }
  return list;
}

std::optional<MemoryInfo> ReadMemoryInfo(const HobList& list) {
  const std::span<const u8> data = list.Find(MemoryInfoGuid);
  // 55 + 2 * 293 = 641 bytes are needed, so the subspans below stay in range.
  if (data.size() < Channels + 2 * ChannelSize) return std::nullopt;
  MemoryInfo info{
      .Technology = Little<u8>(data, Technology),
      .DataRate = Little<u32>(data, DataRate),
      .Ecc = Little<u8>(data, EccEnabled) != 0,
      .TotalMb = Little<u32>(data, TotalMb),
  };
  for (usize channel = 0; channel < 2; ++channel) {
    const std::span<const u8> record = data.subspan(Channels + channel * ChannelSize, ChannelSize);
    for (usize dimm = 0; dimm < 2; ++dimm) {
      // The second DIMM starts at 171 + 61 = 232 and ends at 293, exactly the end of the channel's
      // record.
      const std::span<const u8> fields = record.subspan(Dimms + dimm * DimmSize, DimmSize);
      if (fields[DimmStatus] != Present) continue;
      std::string partNumber;
      for (const u8 character : fields.subspan(PartNumber, PartNumberSize))
        partNumber += std::isprint(character) ? character : ' ';
      // For a part number of blanks only, find_last_not_of gives npos, and npos + 1 is 0: the name
      // becomes empty.
      info.Present.push_back({record[ChannelNumber], fields[DimmSlot], Little<u32>(fields, DimmSizeMb), fields[Ranks],
                              partNumber.substr(0, partNumber.find_last_not_of(' ') + 1)});
    }
  }
  return info;
}

}  // namespace sim
