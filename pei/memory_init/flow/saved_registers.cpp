#include "pei/memory_init/flow/saved_registers.h"

#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {
namespace {

struct RegisterRange {
  u16 First;
  u16 Last = First;
};

constexpr RegisterRange CommonRanges[] = {
    {0x1800},         {0x1820},         {0x1900},         {0x1920},         {0x2000, 0x2004}, {0x3A1C, 0x3A24},
    {0x4030, 0x4038}, {0x4040, 0x4044}, {0x4068, 0x406C}, {0x4078},         {0x4210},         {0x4230, 0x4234},
    {0x4254},         {0x42B8, 0x42BC}, {0x42C0},         {0x43FC},         {0x4430, 0x4438}, {0x4440, 0x4444},
    {0x4468, 0x446C}, {0x4478},         {0x4610},         {0x4630, 0x4634}, {0x4654},         {0x46B8, 0x46BC},
    {0x46C0},         {0x47FC},         {0x5000, 0x5010}, {0x501C},         {0x5024},         {0x5030, 0x5034},
    {0x5060},         {0x5078},         {0x50B0, 0x50CC}, {0x5138, 0x5144}, {0x5880},         {0x5884, 0x5888},
    {0x5890, 0x589C}, {0x58A4},         {0x58D0, 0x58E4},
};
constexpr RegisterRange CommonLaneRanges[] = {{0x08, 0x0C}, {0x18, 0x1C}, {0x28, 0x2C}, {0x38, 0x3C},
                                              {0x58, 0x5C}, {0x74, 0x78}, {0x8C}};

constexpr RegisterRange TrainedRanges[] = {
    {0x84},           {0x1204, 0x1208}, {0x1214, 0x1220}, {0x1304, 0x1308}, {0x1314, 0x1320}, {0x1404, 0x140C},
    {0x1504, 0x150C}, {0x1808, 0x1810}, {0x1908, 0x1910}, {0x1A04, 0x1A0C}, {0x1B04, 0x1B0C}, {0x1C14, 0x1C20},
    {0x1D14, 0x1D20}, {0x2008},         {0x3A14, 0x3A18}, {0x3A28},         {0x4000, 0x402C}, {0x403C},
    {0x4070},         {0x4080},         {0x4238, 0x4250}, {0x4260, 0x4270}, {0x4278},         {0x43A0, 0x43CC},
    {0x4400, 0x442C}, {0x443C},         {0x4470},         {0x4480},         {0x4638, 0x4650}, {0x4660, 0x4670},
    {0x4678},         {0x47A0, 0x47CC}, {0x5130, 0x5134}, {0x59B8},
};
constexpr RegisterRange TrainedLaneRanges[] = {{0x00, 0x04}, {0x10, 0x14}, {0x20, 0x24}, {0x30, 0x34},
                                               {0x48},       {0x50, 0x54}, {0x68, 0x70}, {0x7C, 0x80}};

// Lists MCHBAR offsets in the order in which the saved record holds their values.
template <usize Count>
struct RegisterList {
  std::array<u16, Count> Offsets{};
  usize Filled = 0;

  constexpr RegisterList Add(std::span<const RegisterRange> ranges) {
    for (const RegisterRange& range : ranges) {
      for (u16 offset = range.First; offset <= range.Last; offset += 4) Offsets[Filled++] = offset;
    }
    return *this;
  }

  constexpr RegisterList AddLanes(std::span<const RegisterRange> ranges, u8 firstByte, u8 endByte) {
    for (const RegisterRange& range : ranges) {
      for (u16 offset = range.First; offset <= range.Last; offset += 4) {
        for (u8 channel : Indexes(MaxChannels)) {
          for (u8 byte = firstByte; byte < endByte; ++byte) Offsets[Filled++] = LaneBlock({channel, byte}) + offset;
        }
      }
    }
    return *this;
  }
};

// The ECC lane is trained too, but is kept with the common registers.
constexpr auto CommonSet = RegisterList<std::tuple_size_v<decltype(MemInitSaveData::RegisterSetA)>>{}
                               .Add(CommonRanges)
                               .AddLanes(CommonLaneRanges, 0, MaxBytes)
                               .AddLanes(TrainedLaneRanges, DataBytes, MaxBytes);
constexpr auto TrainedSet = RegisterList<std::tuple_size_v<MemInitSaveData::TrainedRegisters>>{}
                                .Add(TrainedRanges)
                                .AddLanes(TrainedLaneRanges, 0, DataBytes);
static_assert(CommonSet.Filled == CommonSet.Offsets.size() && TrainedSet.Filled == TrainedSet.Offsets.size());

std::span<u32> TrainedValues(MemInitContext& context) {
  return context.IsSecondOfTwoPasses() ? context.SaveData.RegisterSetB2 : context.SaveData.RegisterSetB;
}

void SaveMcRegisterRanges(MemInitContext& context, std::span<const u16> offsets, std::span<u32> values) {
  for (usize index : Indexes(offsets.size())) values[index] = McRead32(context, offsets[index]);
}

void RestoreMcRegisterRanges(MemInitContext& context, std::span<const u16> offsets, std::span<const u32> values) {
  for (usize index : Indexes(offsets.size())) McWrite32(context, offsets[index], values[index]);
}

}  // namespace

void SaveMcRegisters(MemInitContext& context) {
  if (!context.IsFirstOfTwoPasses()) SaveMcRegisterRanges(context, CommonSet.Offsets, context.SaveData.RegisterSetA);
  SaveMcRegisterRanges(context, TrainedSet.Offsets, TrainedValues(context));
}

MemInitStatus RestoreMcRegistersStep(MemInitContext& context) {
  RestoreMcRegisterRanges(context, CommonSet.Offsets, context.SaveData.RegisterSetA);
  RestoreMcRegisterRanges(context, TrainedSet.Offsets, TrainedValues(context));
  return RunCompCycle(context);
}

}  // namespace vey::mem
