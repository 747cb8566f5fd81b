#include "pei/memory_init/map/address_list.h"

#include <algorithm>
#include <optional>

#include "pei/memory_init/controller/register_access.h"
#include "pei/memory_init/map/memory_map.h"

namespace vey::mem {
namespace {

// One for each entry of the list.
struct ListedAddress : ChannelRegister<0x50B0, u64, 8> {
  static constexpr Field<38, 6> Line{};
  static constexpr Bit<62> Remapped{};
  static constexpr Bit<63> Valid{};
};

constexpr u8 ListLength = 4;

// Far more than a working random source ever needs.
constexpr u32 MaxDraws = 100;

void Append(RefreshSettings& list, u64 address) { list.Addresses[list.Count++] = address; }

void TakePolicyAddresses(MemInitContext& context, RefreshSettings& list, u8 count) {
  const auto lineOf = [&](u8 index) -> u64 { return context.Config().AddressList[index] & ListedAddress::Line.Mask; };
  for (u8 index : Indexes(count)) {
    bool repeated = false;
    for (u8 later = index + 1; later < count; ++later) repeated |= lineOf(later) == lineOf(index);
    if (!repeated && !IsNonDramAddress(context, lineOf(index))) Append(list, lineOf(index));
  }
}

std::optional<u64> DrawDramAddress(const MemInitContext& context) {
  const u64 mask = (u64{context.Outputs.MemoryMap.Touud} * MiB - 1) & ListedAddress::Line.Mask;
  for (u32 draw = 0; draw < MaxDraws; ++draw) {
    const u64 address = context.Random64() & mask;
    if (!IsNonDramAddress(context, address)) return address;
  }
  return std::nullopt;
}

}  // namespace

void SelectAddressList(MemInitContext& context) {
  RefreshSettings& list = context.Outputs.RefreshSettings;
  const u8 requested = context.Config().AddressListCount;
  list.Count = 0;
  if (requested <= ListLength) return TakePolicyAddresses(context, list, requested);

  for (u8 left = std::min<u8>(requested - ListLength, ListLength); left != 0; --left) {
    if (const auto address = DrawDramAddress(context)) Append(list, *address);
  }
}

[[clang::minsize]] bool IsChoosableAddressList(const MemInitContext& context, const RefreshSettings& list) {
  const u8 requested = context.Config().AddressListCount;
  const auto isLine = [](u64 address) { return (address & ~ListedAddress::Line.Mask) == 0; };
  const auto isListed = [&](u64 address) {
    const auto listed = std::span(context.Config().AddressList).first(std::min(requested, ListLength));
    return std::ranges::any_of(listed, [&](u64 entry) { return (entry & ListedAddress::Line.Mask) == address; });
  };
  const auto entries = std::span(list.Addresses).first(std::min(list.Count, ListLength));
  if (requested <= ListLength) return list.Count <= requested && std::ranges::all_of(entries, isListed);
  return list.Count <= std::min<u8>(requested - ListLength, ListLength) && std::ranges::all_of(entries, isLine);
}

void ProgramAddressList(MemInitContext& context) {
  const RefreshSettings& list = context.Outputs.RefreshSettings;
  const MemoryMapRecord& map = context.Outputs.MemoryMap;
  for (u8 index : Indexes(std::min(list.Count, ListLength))) {
    const u64 address = list.Addresses[index];
    const bool remapped = map.RemapEnabled && address / MiB >= map.RemapBase && address / MiB < map.TotalMemory;
    McWrite<ListedAddress>(context, index,
                           With(address, ListedAddress::Valid(true) | ListedAddress::Remapped(remapped)));
  }
}

}  // namespace vey::mem
