#include "dxe/boot_flow/lib/memory_types.h"

#include "dxe/boot_flow/lib/status_reports.h"
#include "dxe/include/boot_policy.h"

namespace vey {
namespace {

constexpr VariableId MemoryTypeVariable{u"MemoryTypeInformation", MemoryTypeInformation::Id};

std::optional<u32> PagesUsed(const MemoryTypeInformation* table, MemoryType type) {
  for (; table->Type != MemoryType::Count; ++table) {
    if (table->Type == type) return table->Pages;
  }
  return std::nullopt;
}

// A reservation grows with a quarter to spare. It shrinks only when it is far too large and the settings start afresh.
u32 NextReservation(u32 reserved, u32 used, PiBootMode mode) {
  constexpr u32 SmallestReservation = 4;
  const bool farTooLarge = used + used / 2 < reserved;
  const bool resize = farTooLarge ? mode == PiBootMode::DefaultSettings : reserved < used;
  const u32 next = resize ? used + used / 4 : reserved;
  return next == 0 ? 0 : std::max(next, SmallestReservation);
}

}  // namespace

void UpdateMemoryTypeInformation() {
  HobHeader* hobs = HobListOfPei();
  if (hobs == nullptr) return;
  const PiBootMode mode = reinterpret_cast<const HandoffHob*>(hobs)->BootMode;
  if (mode == PiBootMode::Recovery) return;
  const bool existed = mode != PiBootMode::DefaultSettings && VariableExists(MemoryTypeVariable);

  const auto* current = FindConfigurationTable<MemoryTypeInformation>();
  GuidHob* previous = FindGuidHob(hobs, MemoryTypeInformation::Id);
  if (current == nullptr || previous == nullptr) return;

  bool changed = false;
  const MutableBytes data = previous->Data();
  for (auto& [type, pages] :
       std::span(reinterpret_cast<MemoryTypeInformation*>(data.data()), data.size() / sizeof(MemoryTypeInformation))) {
    if (type == MemoryType::Count) break;
    const auto used = PagesUsed(current, type);
    if (!used) continue;
    const u32 next = NextReservation(pages, *used, mode);
    changed |= std::exchange(pages, next) != next;
  }

  if (existed && !changed) return;
  const Status status = WriteVariableOrReport(MemoryTypeVariable, VariableAttribute::FirmwareOnly, data);
  if (!IsError(status) && existed && PcdMemoryTypeResetFlag.Get()) ResetSystem(ResetType::Cold);
}

}  // namespace vey
