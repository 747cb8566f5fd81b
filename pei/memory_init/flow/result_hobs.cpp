#include "pei/memory_init/flow/result_hobs.h"

#include "base/field.h"
#include "pei/memory_init/flow/saved_data.h"

namespace vey::mem {
namespace {

// One stands before the pool's free space and one, marked as the last, behind it.
struct [[gnu::packed]] PoolBlockHeader {
  static constexpr Bit<1> Last{};
  Pointer32<u8> Data;
  u32 Size;
  u32 Flags;
};

constexpr u16 PoolSize(u8 select) { return select == 2 ? 1024 : select == 3 ? 64452 : 1; }

MemoryInfoHob::Dimm DescribeDimm(const MemInitContext& context, u8 channel, u8 dimm) {
  const DimmOutput& output = context.Dimm(channel, dimm);
  MemoryInfoHob::Dimm info{.Status = static_cast<u8>(output.Status), .Slot = dimm, .SizeMb = output.SizeMb};
  if (output.Status != Presence::Present || output.SizeMb == 0) return info;

  // The identity starts with the maker's id and ends with the part number.
  info.Identity = context.SaveData.Channel[channel].Identities[dimm];
  const ByteView identity = info.Identity.Bytes;
  const usize partNumberSize = HasDdr3Identity(context.Outputs.DdrType, info.Identity.MemoryType) ? 18 : 20;
  info.MakerId = *ReadAt<u16>(identity);
  std::ranges::copy(identity.last(partNumberSize), info.PartNumber.begin());
  info.Ranks = output.Ranks;
  return info;
}

void BuildMemoryInfoHob(const MemInitContext& context) {
  enum : u8 { SmbiosNoEcc = 3, SmbiosSingleBitEcc = 5 };
  constexpr Field<2, 0> BusWidthCode{};
  auto* hob = CreateHobData<MemoryInfoHob>();
  if (hob == nullptr) return;

  const MemInitOutputs& outputs = context.Outputs;
  const MemInitSaveData& saved = context.SaveData;
  *hob = {
      .Revision = 1,
      .DdrType = static_cast<u8>(outputs.DdrType),
      .DataRate = outputs.DataRate,
      .ErrorCorrection = outputs.EccEnabled ? SmbiosSingleBitEcc : SmbiosNoEcc,
      .MemInitVersion = outputs.MemInitVersion,
      .FreqLimit = outputs.FreqLimit,
      .EccEnabled = outputs.EccEnabled,
      .Profile = context.Config().Profile,
      .TotalMemoryMb = outputs.MemoryMap.TotalMemory,
      .XmpTck = outputs.XmpTck,
      .XmpMask = saved.XmpMask,
      .Ratio = saved.Ratio,
      .RefClk = static_cast<u8>(saved.RefClk),
      .ProfileVdd = outputs.ProfileVdd,
      .ControllerStatus = static_cast<u8>(saved.ControllerStatus),
      .McDeviceId = outputs.McDeviceId,
      .McRevisionId = outputs.McRevisionId,
      .ControllerChannelCount = saved.ControllerChannelCount,
  };
  for (u8 channel : Indexes(MaxChannels)) {
    hob->Channels[channel] = {
        .Status = static_cast<u8>(saved.Channel[channel].Status),
        .Number = channel,
        .PresentDimms = static_cast<u8>(context.Channel(channel).PresentDimms),
        .Timings = context.Channel(channel).Timings,
        .Dimms = {DescribeDimm(context, channel, 0), DescribeDimm(context, channel, 1)},
    };
  }
  for (auto [channel, dimm] : PresentDimms(context)) {
    hob->DataWidth = 8 << BusWidthCode.Get(saved.Channel[channel].Identities[dimm].BusWidth);
  }
}

void FillMemInitPlatformDataHob(const MemInitContext& context) {
  const MemInitInputs& inputs = context.Inputs;
  if (inputs.PoolPtr == nullptr) return;
  std::fill_n(inputs.PoolPtr, inputs.PoolSize, 0);
  *reinterpret_cast<MemInitPlatformDataHob*>(inputs.PoolPtr) = {
      .Revision = 2,
      .BootMode = inputs.BootMode,
      .TsegMb = inputs.TsegMb,
      .TsegBaseMb = context.Outputs.MemoryMap.TsegBase,
      .SecurityReservedMb = inputs.SecurityReservedMb,
      .PrmrrBaseMb = context.Outputs.MemoryMap.PrmrrBase,
      .GttBaseMb = context.Outputs.MemoryMap.Bgsm,
      .MmioSizeMb = inputs.MmioSizeMb,
      .PciExpressBase = inputs.PciExpressBase,
  };
}

}  // namespace

void InitMemInitPool(MemInitContext& context, const MemoryConfig& config) {
  const u32 size = sizeof(MemInitPlatformDataHob) + PoolSize(config.PoolSizeSelect);
  const Result<GuidHob*> hob = CreateGuidHobZeroed(MemInitPlatformDataHob::Id, sizeof(GuidHob) + size);
  if (!hob) return;

  u8* pool = (*hob)->Data().data();
  auto* first = reinterpret_cast<PoolBlockHeader*>(pool);
  auto* last = reinterpret_cast<PoolBlockHeader*>(pool + size) - 1;
  *first = {Pointer32<u8>::To(pool + sizeof(*first)), static_cast<u32>(size - sizeof(*first) - sizeof(*last))};
  *last = {Pointer32<u8>::To(pool + size), 0, PoolBlockHeader::Last(true)};
  context.Inputs.PoolPtr = pool;
  context.Inputs.PoolSize = size;
}

void BuildResultHobs(const MemInitContext& context) {
  if (auto* hob = CreateHobData<MemInitSaveDataHob>()) hob->Data = context.SaveData;
  BuildMemoryInfoHob(context);
  FillMemInitPlatformDataHob(context);
}

}  // namespace vey::mem
