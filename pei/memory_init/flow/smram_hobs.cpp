#include "pei/memory_init/flow/smram_hobs.h"

#include "uefi/pei_services.h"

namespace vey::mem {
namespace {

constexpr u64 S3PageSize = 4 * KiB;

SmramReserveHob& HeadOf(GuidHob& hob) { return *reinterpret_cast<SmramReserveHob*>(hob.Data().data()); }

// The HOB may be another module's, so its count is not trusted.
std::span<SmramDescriptor> RegionsOf(GuidHob* hob) {
  if (hob == nullptr || hob->Data().size() < sizeof(SmramReserveHob)) return {};
  const usize room = (hob->Data().size() - sizeof(SmramReserveHob)) / sizeof(SmramDescriptor);
  return {reinterpret_cast<SmramDescriptor*>(&HeadOf(*hob) + 1), std::min<usize>(HeadOf(*hob).Count, room)};
}

GuidHob* FindSmramHob() { return FindGuidHob(GetHobList(), SmramReserveHob::Id); }

// Holds the regions given, then `extra` zeroed ones.
Result<GuidHob*> CreateSmramHob(std::span<const SmramDescriptor> regions, usize extra) {
  const usize count = regions.size() + extra;
  const usize size = sizeof(GuidHob) + sizeof(SmramReserveHob) + std::max<usize>(count, 1) * sizeof(SmramDescriptor);
  const Result<GuidHob*> hob = CreateGuidHobZeroed(SmramReserveHob::Id, size);
  if (!hob) return hob;
  HeadOf(**hob).Count = count;
  std::ranges::copy(regions, RegionsOf(*hob).begin());
  return hob;
}

void SplitSmramForS3() {
  GuidHob* old = FindSmramHob();
  if (RegionsOf(old).empty() || RegionsOf(old).back().Size < S3PageSize) return;
  const Result<GuidHob*> hob = CreateSmramHob(RegionsOf(old), 1);
  if (!hob) return;

  const std::span<SmramDescriptor> regions = RegionsOf(*hob);
  SmramDescriptor& page = regions[regions.size() - 2];
  regions.back() = {page.PhysicalStart + S3PageSize, page.CpuStart + S3PageSize, page.Size - S3PageSize, page.State};
  page.Size = S3PageSize;
  page.State |= SmramDescriptor::Allocated;

  const auto isLegacy = [](const SmramDescriptor& region) { return region.Size != 0 && region.PhysicalStart < MiB; };
  HeadOf(**hob).Count -= std::ranges::remove_if(regions, isLegacy).size();
  // A HOB cannot be deleted, only made nameless.
  old->Name = {};
}

}  // namespace

Status BuildSmramHob(std::span<const SmramDescriptor> regions) {
  return CreateSmramHob(regions, 0) ? Status::Success : Status::OutOfResources;
}

void ReserveSmramForS3() {
  SplitSmramForS3();
  const std::span<const SmramDescriptor> regions = RegionsOf(FindSmramHob());
  if (regions.size() < 2) return;
  if (auto* hob = CreateHobData<AcpiVariableHob>()) hob->Region = regions[regions.size() - 2];
}

}  // namespace vey::mem
