#include "pei/memory_init/flow/memory_install.h"

#include "pei/memory_init/flow/memory_checks.h"
#include "pei/memory_init/flow/memory_ranges.h"
#include "pei/memory_init/flow/smram_hobs.h"
#include "pei/memory_init/map/host_bridge_access.h"
#include "uefi/pei_ppis.h"

namespace vey::mem {
namespace {

constexpr u32 StatusCodeMemoryTest = 0x00051006;
constexpr u64 FourGb = 4 * GiB;

constexpr u32 DramAttributes = ResourceAttribute::Present | ResourceAttribute::Initialized |
                               ResourceAttribute::Uncacheable | ResourceAttribute::WriteCombineable |
                               ResourceAttribute::WriteThroughCacheable | ResourceAttribute::WriteBackCacheable;

// What the last boot's DXE phase used, with a little to spare.
u64 GetMemoryTypeInfoSize() {
  constexpr u64 SparePages = 16;
  GuidHob* hob = FindGuidHob(GetHobList(), MemoryTypeInformation::Id);
  ByteReader entries(hob != nullptr ? hob->Data() : ByteView{});
  u64 pages = 0;
  while (const auto entry = entries.Read<MemoryTypeInformation>()) {
    if (entry->Type == MemoryType::Count) break;
    pages += entry->Pages;
  }
  return pages != 0 ? (pages + SparePages) * 4 * KiB : 0;
}

bool IsLowSystemMemory(const MemoryRange& range) {
  return range.Kind == RangeKind::SystemMemory && range.End() < FourGb - 1;
}

const MemoryRange* FindHighestRange(const MemoryRanges& ranges, u64 size) {
  const MemoryRange* highest = nullptr;
  for (const MemoryRange& range : ranges) {
    if (IsLowSystemMemory(range) && range.Length >= size && (highest == nullptr || range.Base >= highest->Base))
      highest = &range;
  }
  return highest;
}

// With stacked channels, only the lower channel's memory is reported as usable.
void DescribeHighMemory(const MemInitContext& context) {
  const u64 touud = ReadRangeAddress<TopOfUpperDram>(HostBridgePci);
  const u64 tom = ReadRangeAddress<TopOfMemory>(HostBridgePci);
  for (u64 base = FourGb; base < touud; base += FourGb) {
    const u64 length = std::min(touud - base, FourGb);
    if (!context.Config().Flags.StackedChannels || (length == FourGb && base + length <= tom / 2)) {
      BuildResourceDescriptorHob(ResourceType::SystemMemory, DramAttributes, base, length);
    } else {
      BuildResourceDescriptorHob(ResourceType::MemoryReserved, 0, base, length);
    }
  }
}

class MemoryInstaller {
 public:
  MemoryInstaller(const MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode)
      : context_(context),
        policy_(policy),
        mode_(piBootMode),
        ranges_(BuildMemoryMap(context)),
        peiSize_(policy.HostCalls.PeiMemorySize),
        peiRange_(FindHighestRange(ranges_, peiSize_)) {}

  Status Run() {
    const Result<MemoryRange> peiMemory = ClaimPeiMemory();
    RETURN_IF_ERROR(peiMemory);
    for (const MemoryRange& range : ranges_) Describe(range);
    RETURN_IF_ERROR(DescribeSmram());
    DescribeHighMemory(context_);
    RETURN_IF_ERROR(InstallAroundCapsule(*peiMemory));
    ReserveSmramForS3();
    return Status::Success;
  }

 private:
  bool IsResume() const { return mode_ == PiBootMode::S3Resume; }
  u32 Attributes(bool passed = true) const {
    return DramAttributes | (passed && !IsResume() ? ResourceAttribute::Tested : 0);
  }

  bool PassesTest(u64 base, u64 length) const {
    if (mode_ == PiBootMode::FullConfiguration) return FillAndCheckPattern(base, length, 256 * KiB);
    return mode_ != PiBootMode::FullConfigurationPlusDiagnostics || FillAndCheckPattern(base, length, sizeof(u32));
  }

  // The top of it is left to the memory types that DXE keeps in the same place from boot to boot.
  Result<MemoryRange> ClaimPeiMemory() const {
    if (peiRange_ == nullptr) return Failure(Status::OutOfResources);
    if (IsResume()) {
      // Kept for the resume by the boot that went to sleep. It must be DRAM of this map, clear of TSEG and the
      // reserved ranges, whoever left it.
      const MemoryRange kept{RangeKind::SystemMemory, policy_.HostBridge.S3MemoryBase,
                             policy_.HostBridge.S3MemoryLength};
      const auto holds = [&](const MemoryRange& range) {
        return IsLowSystemMemory(range) && kept.Base >= range.Base && kept.Base <= range.End() &&
               kept.Length <= range.End() - kept.Base;
      };
      if (std::ranges::none_of(ranges_, holds)) return Failure(Status::OutOfResources);
      return kept;
    }
    const u64 keptForDxe = GetMemoryTypeInfoSize();
    if (keptForDxe >= peiSize_) return Failure(Status::OutOfResources);

    const u64 base = peiRange_->End() - peiSize_;
    ReportStatusCode(StatusCodeType::Progress, StatusCodeMemoryTest);
    if (!PassesTest(base, peiSize_)) return Failure(Status::DeviceError);
    BuildResourceDescriptorHob(ResourceType::SystemMemory, Attributes(), base, peiSize_);
    return MemoryRange{RangeKind::SystemMemory, base, peiSize_ - keptForDxe};
  }

  u64 LengthWithoutPeiMemory(const MemoryRange& range) const {
    return range.Length - (&range == peiRange_ && !IsResume() ? peiSize_ : 0);
  }

  void Describe(const MemoryRange& range) const {
    const u64 length = LengthWithoutPeiMemory(range);
    if (range.Kind == RangeKind::SystemMemory) {
      BuildResourceDescriptorHob(ResourceType::SystemMemory, Attributes(PassesTest(range.Base, length)), range.Base,
                                 length);
    } else {
      const u32 attributes = range.Kind == RangeKind::ReservedCacheable ? Attributes() : 0;
      BuildResourceDescriptorHob(ResourceType::MemoryReserved, attributes, range.Base, length);
    }
  }

  // Legacy SMRAM is not offered.
  Status DescribeSmram() const {
    const MemoryRange* tseg = std::ranges::find(ranges_, RangeKind::Tseg, &MemoryRange::Kind);
    if (tseg == ranges_.end()) return BuildSmramHob({});
    const u64 size = tseg->Length - u64{context_.Inputs.HostBridgeSizeMb} * MiB;
    const SmramDescriptor region{tseg->Base, tseg->Base, size, SmramDescriptor::Cacheable | SmramDescriptor::Closed};
    return BuildSmramHob({&region, 1});
  }

  const MemoryRange& LargestFreeRange() const {
    const MemoryRange* largest = peiRange_;
    for (const MemoryRange& range : ranges_) {
      if (IsLowSystemMemory(range) && LengthWithoutPeiMemory(range) > LengthWithoutPeiMemory(*largest))
        largest = &range;
    }
    return *largest;
  }

  // A capsule's pieces lie anywhere in memory, and must be gathered before the PEI core moves in.
  Status InstallAroundCapsule(const MemoryRange& peiMemory) const {
    CapsulePpi* capsule = mode_ == PiBootMode::FlashUpdate ? LocatePpi<CapsulePpi>().value_or(nullptr) : nullptr;
    const MemoryRange& free = LargestFreeRange();
    void* base = reinterpret_cast<void*>(static_cast<usize>(free.Base));
    usize size = LengthWithoutPeiMemory(free);
    const bool gathered =
        capsule != nullptr && size != 0 && !IsError(capsule->Coalesce(GetPeiServices(), &base, &size));

    RETURN_IF_ERROR(InstallPeiMemory(peiMemory.Base, peiMemory.Length));
    if (gathered) capsule->CreateState(GetPeiServices(), base, size);
    return Status::Success;
  }

  const MemInitContext& context_;
  const MemInitPolicy& policy_;
  const PiBootMode mode_;
  const MemoryRanges ranges_;
  const u64 peiSize_;
  const MemoryRange* const peiRange_;  // the PEI memory is cut from its top
};

}  // namespace

Status InstallMemoryAndHobs(const MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode) {
  return MemoryInstaller(context, policy, piBootMode).Run();
}

}  // namespace vey::mem
