#include "pei/memory_init/dram/commands.h"

#include <optional>

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/command_registers.h"
#include "pei/memory_init/dram/mode_register_fields.h"

namespace vey::mem {
namespace {

struct SingleCommand : ChannelRegister<0x4214> {
  static constexpr Field<7, 0> Register{};
  static constexpr Field<15, 8> Data{};
  static constexpr Field<17, 16> Rank{};
  static constexpr Field<19, 18> Type{};
  static constexpr Bit<31> Busy{};
  enum : u8 { LpddrRead, LpddrWrite, PerDeviceMrs, LpddrInitWrite };

  // PerDeviceMrs has these in the place of Register and of the bits that LPDDR3 leaves alone.
  static constexpr Field<2, 0> Ddr4Register{};
  static constexpr Field<7, 3> DataHigh{};
  static constexpr Field<28, 20> DevicesLeftOut{};
};

struct LpddrReadResult : ChannelRegister<0x4218> {
  static constexpr FieldArray<7, 0> Device{};
};

struct CommandActivity : ChannelRegister<0x43D0> {
  static constexpr Bit<0> Active{};
};

struct IdleTrigger : McRegister<0x4FD0> {
  static constexpr Bit<0> Go{};
};

// --- Queued commands

constexpr u16 SwapBits(u16 word, u8 first, u8 second) {
  return HasBit(word, first) == HasBit(word, second) ? word : word ^ (BitAt(first) | BitAt(second));
}

// Returns the number of entries.
u8 FillQueue(MemInitContext& context, u8 channel, u8 rankMask, const QueuedCommand& command) {
  McWrite<CommandQueuePointer>(context, channel, CommandQueuePointer::Rewind);
  u8 count = 0;
  for (u8 rank : RanksOf(context, channel, rankMask)) {
    BankAddress target{command.Bank, command.Addresses[rank / RanksPerDimm]};
    const DimmOutput& dimm = context.DimmOfRank(channel, rank);
    if (rank % RanksPerDimm == 1 && dimm.Mirrored) target = MirrorRankAddress(context, dimm, target);

    using Entry = CommandQueueEntry;
    McWrite<Entry>(context, channel,
                   Entry::AddressPins(target.Address) | Entry::Bank(target.Bank) | Entry::ChipSelects(~BitAt(rank)) |
                       Entry::Command(command.Command) | Entry::Cke(AllRanksMask));
    ++count;
  }
  return count;
}

// The queue belongs to the test engine, which is borrowed from whatever it was set up for.
MemInitStatus RunQueue(MemInitContext& context, u8 channel) {
  const u32 config = McRead<SequenceConfigLow>(context, channel);
  const auto enterMode = [&](u8 mode) {
    McWrite<SequenceConfigLow>(context, channel,
                               With(config, SequenceConfig::Enable(false) | SequenceConfig::Mode(mode)));
  };
  enterMode(SequenceConfig::TestMode);
  McWrite<TestChannelControl>(context, channel, TestControl::ClearErrors(true));
  enterMode(SequenceConfig::CommandMode);
  McWrite<CommandQueueStart>(context, channel, CommandQueueStart::Start(true));
  McWrite<TestChannelControl>(context, channel, TestControl::ClearErrors(true) | TestControl::Start(true));

  bool failed = false;
  const bool ended = Deadline(context).WaitUntil([&] {
    const u32 status = McRead<TestStatus>(context);
    failed = HasBit(TestStatus::Errors.Get(status), channel);
    return failed || HasBit(TestStatus::Done.Get(status), channel);
  });

  McWrite<SequenceConfigLow>(context, channel, config);
  McWrite<TestChannelControl>(context, channel, TestControl::ClearErrors(true));
  if (!ended) return MemStatusTimeout;
  return failed ? MemStatusFailure : MemStatusSuccess;
}

// --- Single commands

// Returns the register as it was last read.
MemResult<u32> WaitForSingleCommand(MemInitContext& context, u8 channel) {
  u32 value = 0;
  const auto isIdle = [&] {
    value = McRead<SingleCommand>(context, channel);
    return !SingleCommand::Busy.IsSet(value);
  };
  if (!Deadline(context).WaitUntil(isIdle)) return Failure(MemStatusTimeout);
  return value;
}

MemInitStatus RunSingleCommand(MemInitContext& context, u8 channel, u8 rank, u32 command) {
  McWrite<SingleCommand>(context, channel, With(command, SingleCommand::Busy(true) | SingleCommand::Rank(rank)));
  return StatusOf(WaitForSingleCommand(context, channel));
}

// A device answers on the lower of its bytes, and the board may have swapped both the bytes and the bits within them.
u8 Unswizzle(const ChannelInput& wiring, u8 device, u8 asSeen) {
  const auto lane = std::ranges::find(wiring.DqsMap, 2 * device);
  if (lane == wiring.DqsMap.end()) return 0;
  u8 value = 0;
  for (u8 bit : BitsOf(asSeen)) {
    const u8 position = wiring.DqMap[lane - wiring.DqsMap.begin()][bit] - 16 * device;
    if (position < BitsPerByte) value |= BitAt(position);
  }
  return value;
}

// --- ZQ calibration

struct ZqRule {
  u8 LpddrCode;
  u16 DdrAddress;
  u8 LpddrTicks;  // to wait after each rank, like PerRankTicks
  u8 PerRankTicks;
  u8 AllRanksTicks;  // to wait once, after the last channel
};
constexpr u16 ZqLong = BitAt(10);
constexpr u8 LpddrZqRegister = 10;
// By ZqKind. The devices take no command until the initial calibration is done: 1 µs on LPDDR3 (tZQINIT), 1024
// clocks on DDR4 and 512 (at least 640 ns) on DDR3 (tZQinit), which 37 ticks cover down to the slowest clock of each.
constexpr ZqRule ZqRules[] = {{0xFF, ZqLong, 24, 37, 37}, {0xAB, ZqLong}, {0x56, 0, 2, 5, 2}, {0xC3, 0}};

}  // namespace

MemInitStatus SendStoredModeRegister(MemInitContext& context, u8 channel, u8 rank, u8 number, FieldValues<u32> fields) {
  const u16 stored = context.ModeRegisters(channel, rank).Mr[number];
  return SendModeRegister(context, channel, BitAt(rank), number, With(stored, fields));
}

BankAddress MirrorRankAddress(const MemInitContext& context, const DimmOutput& dimm, BankAddress plain) {
  u16 bank = SwapBits(plain.Bank, 0, 1);
  u16 address = SwapBits(SwapBits(SwapBits(plain.Address, 3, 4), 5, 6), 7, 8);
  if (context.IsDdr4()) {
    address = SwapBits(address, 11, 13);
    if (dimm.DeviceWidth == 8) bank = SwapBits(bank, 2, 3);
  }
  return {static_cast<u8>(bank), address};
}

MemInitStatus IssueModeRegisterCommand(MemInitContext& context, u8 channel, u8 rankMask, const QueuedCommand& command) {
  const u8 count = FillQueue(context, channel, rankMask, command);
  if (count == 0) return MemStatusFailure;
  using Control = CommandQueueControl;
  McWrite<Control>(
      context, channel,
      Control::LastEntry(count - 1) | Control::Spacing(command.Spacing) | Control::Bit7(true) | Control::Bits28(3));
  return RunQueue(context, channel);
}

MemInitStatus SendModeRegisterPerRank(MemInitContext& context, u8 channel, u8 rankMask, u8 number,
                                      PerDimm<u16> values) {
  const DramCommand command = context.IsDdr4() ? DramCommand::Ddr4ModeRegisterSet : DramCommand::ModeRegisterSet;
  return IssueModeRegisterCommand(context, channel, rankMask, {command, number, values});
}

MemInitStatus SendModeRegister(MemInitContext& context, u8 channel, u8 rankMask, u8 number, u16 value) {
  return SendModeRegisterPerRank(context, channel, rankMask, number, {value, value});
}

MemInitStatus IssueZqCalibration(MemInitContext& context, u8 channelMask, ZqKind kind) {
  if (std::to_underlying(kind) >= std::size(ZqRules)) return MemStatusBadParameter;
  const ZqRule& rule = ZqRules[std::to_underlying(kind)];
  const u8 channels = PopulatedChannelMask(context) & channelMask;
  const bool rankByRank = context.IsLpddr3() || (context.IsDdr4() && context.Config().Flags2.ZqPerRank);

  MemInitStatus status = MemStatusSuccess;
  for (u8 channel : BitsOf(channels)) {
    const bool isLast = channels >> channel == 1;
    const QueuedCommand command{
        .Command = context.IsDdr4() ? DramCommand::Ddr4ZqCalibration : DramCommand::Ddr3ZqCalibration,
        .Addresses = {rule.DdrAddress, rule.DdrAddress},
        .Spacing = static_cast<u8>(kind == ZqKind::Short && isLast ? 7 : 1),
    };
    if (!rankByRank) {
      status = IssueModeRegisterCommand(context, channel, AllRanksMask, command);
      continue;
    }
    for (u8 rank : RanksOf(context, channel)) {
      status = context.IsLpddr3() ? LpddrModeRegisterWrite(context, channel, rank, LpddrZqRegister, rule.LpddrCode)
                                  : IssueModeRegisterCommand(context, channel, BitAt(rank), command);
      McDelay(context, context.IsLpddr3() ? rule.LpddrTicks : rule.PerRankTicks);
    }
  }
  if (!rankByRank && channels != 0) McDelay(context, rule.AllRanksTicks);
  return status;
}

MemInitStatus LpddrModeRegisterWrite(MemInitContext& context, u8 channel, u8 rank, u8 number, u8 value,
                                     LpddrWriteOptions options) {
  const MemResult<u32> previous = WaitForSingleCommand(context, channel);
  RETURN_IF_ERROR(previous);

  if (options.Guarded) McUpdate<SchedulerConfig>(context, channel, SchedulerConfig::MrwGuard(true));
  const u8 type = options.DuringInit ? SingleCommand::LpddrInitWrite : SingleCommand::LpddrWrite;
  const MemInitStatus status = RunSingleCommand(
      context, channel, rank,
      With(*previous, SingleCommand::Type(type) | SingleCommand::Data(value) | SingleCommand::Register(number)));
  if (options.Guarded) McUpdate<SchedulerConfig>(context, channel, SchedulerConfig::MrwGuard(false));
  return status;
}

MemResult<LpddrReadout> LpddrModeRegisterRead(MemInitContext& context, u8 channel, u8 rank, u8 number) {
  const MemResult<u32> previous = WaitForSingleCommand(context, channel);
  RETURN_IF_ERROR(previous);
  const auto read =
      SingleCommand::Type(SingleCommand::LpddrRead) | SingleCommand::Data(1) | SingleCommand::Register(number);
  RETURN_IF_ERROR(RunSingleCommand(context, channel, rank, With(*previous, read)));

  const u32 result = McRead<LpddrReadResult>(context, channel);
  const bool x32 = context.Dimm(channel, 0).DeviceWidth == 32;
  LpddrReadout readout{};
  for (u8 device : Indexes<u8>(readout.size())) {
    readout[device] = x32 && device % 2 == 1 ? readout[device - 1]
                                             : Unswizzle(context.Inputs.Channels[channel], device,
                                                         LpddrReadResult::Device[device].Get(result));
  }
  return readout;
}

MemInitStatus DdrModeRegisterCommand(MemInitContext& context, u8 channel, u8 rank, u16 value, u16 deviceMask) {
  RETURN_IF_ERROR(WaitForSingleCommand(context, channel));
  return RunSingleCommand(context, channel, rank,
                          SingleCommand::Type(SingleCommand::PerDeviceMrs) |
                              SingleCommand::Ddr4Register(Ddr4Mr6::Number) |
                              SingleCommand::DevicesLeftOut(~deviceMask) | SingleCommand::Data(value) |
                              SingleCommand::DataHigh(value >> BitsPerByte));
}

MemInitStatus TriggerAfterChannelsIdle(MemInitContext& context) {
  const auto isActive = [&](u8 channel) {
    return CommandActivity::Active.IsSet(McRead<CommandActivity>(context, channel));
  };
  const auto isBusy = [&](u8 channel) { return SingleCommand::Busy.IsSet(McRead<SingleCommand>(context, channel)); };

  RETURN_IF_ERROR(IssuePmControlRequest(context));
  for (u8 channel : PopulatedChannels(context)) {
    if (!Deadline(context).WaitUntil([&] { return !isBusy(channel) && !isActive(channel); })) return MemStatusTimeout;
  }
  McWrite<IdleTrigger>(context, IdleTrigger::Go(true));
  for (u8 channel : PopulatedChannels(context)) {
    if (!Deadline(context).WaitUntil([&] { return !isActive(channel); })) return MemStatusTimeout;
  }
  CompletePmControlRequest(context);
  return MemStatusSuccess;
}

}  // namespace vey::mem
