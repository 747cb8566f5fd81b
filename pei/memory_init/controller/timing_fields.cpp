#include "pei/memory_init/controller/timing_fields.h"

#include <algorithm>

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

using enum TimingField;
using Cache = RegisterCache::Channel;

struct CachedRegister {
  u32 (*Address)(u8 channel);
  u32 Cache::* Copy;
};
constexpr CachedRegister ReadReadGaps = {ReadToRead::Address, &Cache::ReadToRead};
constexpr CachedRegister ReadWriteGaps = {ReadToWrite::Address, &Cache::ReadToWrite};
constexpr CachedRegister WriteReadGaps = {WriteToRead::Address, &Cache::WriteToRead};
constexpr CachedRegister WriteWriteGaps = {WriteToWrite::Address, &Cache::WriteToWrite};
constexpr CachedRegister Odt = {OdtTiming::Address, &Cache::OdtTiming};

struct ChannelField {
  TimingField Field;
  CachedRegister Register;
  BitRange<> Bits;
};

constexpr ChannelField ChannelFields[] = {
    {ReadToReadRank, ReadReadGaps, ReadToRead::OtherRank},
    {ReadToReadDimm, ReadReadGaps, ReadToRead::OtherDimm},
    {ReadToReadSameRank, ReadReadGaps, ReadToRead::SameGroup},
    {WriteToWriteRank, WriteWriteGaps, WriteToWrite::OtherRank},
    {WriteToWriteDimm, WriteWriteGaps, WriteToWrite::OtherDimm},
    {ReadToWriteRank, ReadWriteGaps, ReadToWrite::OtherRank},
    {ReadToWriteDimm, ReadWriteGaps, ReadToWrite::OtherDimm},
    {ReadToWriteSameGroup, ReadWriteGaps, ReadToWrite::SameGroup},
    {ReadToWriteOtherGroup, ReadWriteGaps, ReadToWrite::OtherGroup},
    {WriteToReadRank, WriteReadGaps, WriteToRead::OtherRank},
    {WriteToReadDimm, WriteReadGaps, WriteToRead::OtherDimm},
    {WriteToReadSameGroup, WriteReadGaps, WriteToRead::SameGroup},
    {WriteToReadOtherGroup, WriteReadGaps, WriteToRead::OtherGroup},
    {ReadOdtDuration, Odt, OdtTiming::ReadDuration},
    {WriteOdtDuration, Odt, OdtTiming::WriteDuration},
};

constexpr i8 ShortestOdtClocks = 6;  // what a duration field of 0 gives

const ChannelField* FindChannelField(TimingField field) {
  const auto* found = std::ranges::find(ChannelFields, field, &ChannelField::Field);
  return found != std::end(ChannelFields) ? found : nullptr;
}

// A broadcast copy has no cache entry of its own, and takes the first.
Lane CacheSlot(Lane lane) {
  return {lane.Channel < MaxChannels ? lane.Channel : u8{0}, lane.Byte < MaxBytes ? lane.Byte : u8{0}};
}

void SetChannelField(MemInitContext& context, Lane lane, const ChannelField& place, i8 value, Store store) {
  const TimingField field = place.Field;
  const bool isOdt = field == ReadOdtDuration || field == WriteOdtDuration;
  const bool isSameGroup = field == ReadToWriteSameGroup || field == WriteToReadSameGroup;
  auto fields = place.Bits(isOdt ? value - ShortestOdtClocks : value);
  if (field == ReadToReadSameRank || (isSameGroup && !context.IsDdr4()))
    fields = fields | ReadToRead::OtherGroup(value);

  u32& cached = context.ChannelCache(CacheSlot(lane).Channel).*place.Register.Copy;
  const u32 word = With(cached, fields);
  McWrite32(context, place.Register.Address(lane.Channel < MaxChannels ? lane.Channel : AllChannels), word);
  if (store == Store::Yes) cached = word;
}

void MoveReceiveWindow(MemInitContext& context, Lane lane, TimingField field, i8 delta, Store store) {
  using R = LaneReceivePath;
  const Lane slot = CacheSlot(lane);
  u32& cached = context.ChannelCache(slot.Channel).LaneReceivePath[slot.Byte];
  const i32 delay = std::clamp(R::DelayA.GetSigned(cached) + delta, -4, 6);
  const i32 duration = std::clamp<i32>(R::DurationA.Get(cached) + delta, 0, 7);
  const u32 word = With(cached, field == ReceiveDelay ? R::DelayA(delay) | R::DelayB(delay)
                                                      : R::DurationA(duration) | R::DurationB(duration));
  McWrite<R>(context, lane, word);
  if (store == Store::Yes) cached = word;
}

// The IO latency moves with the round trip, so that the receive enable stays where it is.
void SetRoundTrip(MemInitContext& context, u8 channel, u8 rankMask, i8 value) {
  ChannelOutput& trained = context.Channel(channel);
  for (u8 rank : BitsOf(rankMask & AllRanksMask)) {
    const auto latency = static_cast<i8>(trained.IoLatency[rank] + value - trained.RoundTrip[rank]);
    trained.IoLatency[rank] = std::clamp<i8>(latency, 0, MaxIoLatency);
    trained.RoundTrip[rank] = value;
  }
  ProgramIoLatency(context, channel);
  ProgramRoundTrip(context, channel);
}

}  // namespace

void SetTimingField(MemInitContext& context, Lane lane, TimingField field, i8 value, Store store, u8 rankMask) {
  if (field == ReceiveDelay || field == ReceiveDuration) {
    MoveReceiveWindow(context, lane, field, value, store);
  } else if (field == RoundTrip) {
    SetRoundTrip(context, CacheSlot(lane).Channel, rankMask, value);
  } else if (const ChannelField* place = FindChannelField(field)) {
    SetChannelField(context, lane, *place, value, store);
  }
}

void ApplyTurnaroundDelta(MemInitContext& context, u8 channel, TurnaroundGroup group, i8 delta) {
  static constexpr TimingField AfterRead[] = {ReadToReadRank,  ReadToReadDimm,       ReadToWriteRank,
                                              ReadToWriteDimm, ReadToWriteSameGroup, ReadToWriteOtherGroup};
  static constexpr TimingField AfterWrite[] = {WriteToWriteRank, WriteToWriteDimm,     WriteToReadRank,
                                               WriteToReadDimm,  WriteToReadSameGroup, WriteToReadOtherGroup};
  std::span<const TimingField> fields = group == TurnaroundGroup::AfterRead ? AfterRead : AfterWrite;
  if (!context.IsDdr4()) fields = fields.first(fields.size() - 1);

  for (TimingField field : fields) {
    const ChannelField& place = *FindChannelField(field);
    const u32 cached = context.ChannelCache(channel).*place.Register.Copy;
    SetChannelField(context, {channel, 0}, place, static_cast<i8>(place.Bits.Get(cached) + delta), Store::Yes);
  }
}

}  // namespace vey::mem
