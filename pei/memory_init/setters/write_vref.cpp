#include "pei/memory_init/setters/write_vref.h"

#include "pei/memory_init/controller/impedance.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/dram/termination.h"

namespace vey::mem {
namespace {

// --- The processor's generators

struct Generator {
  BitRange<> Level;
  BitRange<> Enable;
  BitRange<> Done;
};

// By VrefTarget.
constexpr Generator Generators[] = {
    {VrefControl::Channel0, VrefControl::Channel0Enable, VrefControl::Channel0Done},
    {VrefControl::Channel1, VrefControl::Channel1Enable, VrefControl::Channel1Done},
    {VrefControl::Command, VrefControl::CommandEnable, VrefControl::CommandDone},
    {VrefControl::Channel1, VrefControl::Channel1Enable, VrefControl::Channel1Done},
};
constexpr Lane GeneratorLane{0, 0};
constexpr i32 MaxGeneratorLevel = 63;

void WaitForGenerator(MemInitContext& context, const Generator& generator) {
  constexpr int MaxPolls = 50;
  for (int poll = 1; !generator.Done.Get(McRead<VrefControl>(context, GeneratorLane)) && poll < MaxPolls; ++poll) {
    McDelay(context, TicksPerMicrosecond);
  }
  McDelay(context, 5 * TicksPerMicrosecond);
}

void MoveGenerator(MemInitContext& context, VrefTarget target, i32 offset, const VrefOptions& options) {
  const Generator& generator = Generators[std::to_underlying(target)];
  const auto level = generator.Level(
      std::clamp<i64>(i64{StoredVrefLevel(context, target)} + offset, -MaxGeneratorLevel, MaxGeneratorLevel));
  u32& stored = context.RegisterCache->VrefControl;
  if (options.Store == Store::Yes) stored = With(stored, level);
  McUpdate<VrefControl>(context, GeneratorLane, level | generator.Enable(true));
  if (options.Wait == Wait::Yes) WaitForGenerator(context, generator);
}

// --- DDR4: the DRAMs' own

constexpr u32 VrefDqTicks = 3;

// A DRAM takes a new VrefDQ in three writes: enter training mode, set the level, leave it. Returns the last value.
u16 SendVrefDq(MemInitContext& context, u16 mr6, i32 step, auto send) {
  mr6 = With(mr6, Ddr4Mr6::VrefDq(EncodeVrefDqOffset(step)));
  for (const bool training : {true, true, false}) {
    mr6 = With(mr6, Ddr4Mr6::VrefDqTraining(training));
    send(mr6);
    McDelay(context, VrefDqTicks);
  }
  return mr6;
}

// Devices are picked by their data lines, with no write command to switch the write termination on; so the parked
// termination stands in for it meanwhile.
void MoveDevices(MemInitContext& context, u8 channel, u8 rank, i32 offset, const VrefOptions& options) {
  RankModeRegisters& stored = context.ModeRegisters(channel, rank);
  const u16 mr5 = stored.Mr[Ddr4Mr5::Number];
  const u16 rttWr = GetDramImpedance(context, channel, rank, OptDramRttWr);
  SendModeRegister(context, channel, BitAt(rank), Ddr4Mr5::Number,
                   EncodeDdr4RttPark(rttWr == OhmsOff ? 0 : rttWr, mr5));
  for (u8 device : BitsOf(options.Devices & AllBytesMask(context))) {
    const i32 step = DecodeVrefDqCode(stored.DeviceMr6[device]) + offset;
    const u16 sent = SendVrefDq(context, stored.Mr[Ddr4Mr6::Number], step,
                                [&](u16 mr6) { DdrModeRegisterCommand(context, channel, rank, mr6, BitAt(device)); });
    if (options.Store == Store::Yes) stored.DeviceMr6[device] = static_cast<u8>(sent);
  }
  SendModeRegister(context, channel, BitAt(rank), Ddr4Mr5::Number, mr5);
  AverageRankVrefDq(context, BitAt(rank));
}

void MoveRank(MemInitContext& context, u8 channel, u8 rank, i32 offset, const VrefOptions& options) {
  const i32 step = DecodeVrefDqCode(context.ModeRegisters(channel, rank).Mr[Ddr4Mr6::Number]) + offset;
  WriteRankVrefDq(context, channel, rank, std::clamp(step, MinVrefDqOffset, MaxVrefDqOffset), options.Store);
}

void MoveVref(MemInitContext& context, VrefTarget target, i32 offset, const VrefOptions& options, bool perDevice) {
  if (target > VrefTarget::Channel1Command) return;
  if (!context.IsDdr4() || target >= VrefTarget::Command) return MoveGenerator(context, target, offset, options);

  const u8 channel = std::to_underlying(target);
  for (u8 rank : RanksOf(context, channel, options.RankMask)) {
    (perDevice ? MoveDevices : MoveRank)(context, channel, rank, offset, options);
  }
  if (options.Wait == Wait::Yes) McDelay(context, VrefDqTicks);
}

}  // namespace

void SetWriteVrefOffset(MemInitContext& context, VrefTarget target, i32 offset, const VrefOptions& options) {
  MoveVref(context, target, offset, options, options.Devices != 0);
}

i32 StoredVrefLevel(const MemInitContext& context, VrefTarget target) {
  return Generators[std::to_underlying(target)].Level.GetSigned(context.RegisterCache->VrefControl);
}

void WriteRankVrefDq(MemInitContext& context, u8 channel, u8 rank, i8 step, Store store) {
  RankModeRegisters& stored = context.ModeRegisters(channel, rank);
  const u16 sent = SendVrefDq(context, stored.Mr[Ddr4Mr6::Number], step,
                              [&](u16 mr6) { SendModeRegister(context, channel, BitAt(rank), Ddr4Mr6::Number, mr6); });
  if (store == Store::No) return;
  stored.Mr[Ddr4Mr6::Number] = sent;
  for (u8 device : ByteLanes(context)) stored.DeviceMr6[device] = static_cast<u8>(sent);
}

void ShiftStoredDeviceVref(MemInitContext& context, Lane lane, u8 rank, i32 steps) {
  u8& mr6 = context.ModeRegisters(lane.Channel, rank).DeviceMr6[lane.Byte];
  mr6 = EncodeVrefDqOffset(DecodeVrefDqCode(mr6) + steps);
}

void AverageRankVrefDq(MemInitContext& context, u8 rankMask) {
  for (auto [channel, rank] : PopulatedRanks(context, rankMask)) {
    RankModeRegisters& stored = context.ModeRegisters(channel, rank);
    i32 sum = 0;
    for (u8 device : ByteLanes(context)) sum += DecodeVrefDqCode(stored.DeviceMr6[device]);
    const u8 mean = EncodeVrefDqOffset(sum / context.Outputs.BytesPerChannel);
    stored.Mr[Ddr4Mr6::Number] = With(u16{stored.Mr[Ddr4Mr6::Number]}, Ddr4Mr6::VrefDq(mean));
  }
}

void ExportedSetWriteVrefOffset(MemInitContext& context, u8 channel, u8 store, i32 offset, u8 rankMask, u16 deviceMask,
                                u8 perDevice, u8 noWait) {
  MoveVref(context, VrefTarget{channel}, offset,
           {.RankMask = rankMask, .Devices = deviceMask, .Store = Store{store != 0}, .Wait = Wait{noWait == 0}},
           perDevice != 0);
}

}  // namespace vey::mem
