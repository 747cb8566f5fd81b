/*
 * Plays a memory test engine through register hooks: a write to a control register runs a whole
 * test or sends the queued commands within that write, while status and counters are worked out
 * when they are read. Addresses, rank map, subsequences and loop count have to be in place before
 * the start, which uses them as they stand. A test passes its traffic to the DRAM, then either
 * notes what a sequence of writes covered or collects the bit errors that the wires report. A
 * start alone leaves the errors of earlier tests in place.
 */
#include "sim/board/test_engine.h"

#include <numeric>
#include <span>

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

// Finds a register that repeats by channel: ChannelControl[1] is 0x48B8 + 4 = 0x48BC.
struct PerChannel {
  u32 Offset, Stride;
  constexpr u32 operator[](unsigned channel) const { return Offset + channel * Stride; }
};

constexpr u32 GlobalControl = 0x4800;
constexpr PerChannel ChannelControl{0x48B8, 4};
enum ControlBit : unsigned { Start, Stop, Clear };
constexpr u32 GlobalStatus = 0x4804;
constexpr unsigned FirstDoneBit = 16;

constexpr PerChannel SubSequences{0x4808, 0x28};
constexpr u32 WritePass = 1;
constexpr PerChannel SequenceConfig{0x48A8, 8};
constexpr unsigned Enabled = 11;
constexpr PerChannel StartAddress{0x48D8, 8};
constexpr PerChannel EndAddress{0x48E8, 8};
constexpr PerChannel CurrentAddress{0x48F8, 8};
constexpr PerChannel RankMap{0x4930, 4};
constexpr PerChannel LoopCount{0x49A0, 4};

constexpr PerChannel PatternMode{0x4198, 0x400};
constexpr unsigned CommandBusOnly = 1;
constexpr PerChannel QueueControl{0x419C, 0x400};
constexpr PerChannel QueuePointer{0x41C0, 0x400};
constexpr PerChannel QueueEntry{0x41C8, 0x400};
constexpr PerChannel QueueStart{0x41D0, 0x400};
constexpr usize QueueLength = 8;

constexpr PerChannel Counters{0x4300, 0x400};
constexpr PerChannel CounterControls{0x4360, 0x400};
constexpr u64 CounterLimit = 0x7FFFFF;
constexpr PerChannel BitFlags{0x4340, 0x400};  // a byte for each lane, over three dwords
constexpr PerChannel ByteFlags{0x434C, 0x400};

// In the training modes the lanes keep what they receive to themselves.
constexpr PerChannel FirstLaneControl{0x80, 0x100};
constexpr u32 TrainingModes = 0xF;

u64 Read64(const RegisterFile& registers, u32 offset) { return u64{registers[offset + 4]} << 32 | registers[offset]; }

// Bit 7 says how the count is coded: 0x87 means 7 bursts, 0x07 means 2^7 = 128. Stopping the
// exponent at 32 keeps the shift within 64 bits.
u64 BurstsOf(u32 subSequence) {
  const u32 count = Bits(subSequence, 6, 0);
  return BitSet(subSequence, 7) ? count : u64{1} << std::min(count, 32u);
}

// The column field counts in eights, so a field of 3 becomes column 24.
TestEngine::Coverage::Address Unpack(u64 address) {
  return {Bits(address, 51, 48), Bits(address, 41, 24), 8 * Bits(address, 11, 3)};
}

}  // namespace

TestEngine::TestEngine(Board& board)
    : Hangs(board.HasFault("test-engine-stuck")),
      registers_(board.Get<HostBridge>().MchBar),
      dram_(board.Get<Dram>()),
      wires_(board.Get<DdrChannel>()) {
  registers_.OnWrite(GlobalControl, [this](auto written) { OnControl(written.Bits); });
  registers_.OnRead(GlobalStatus, [this] { registers_[GlobalStatus] = Status(); });
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) DefineChannel(channel);
}

void TestEngine::DefineChannel(unsigned channel) {
  // The hooks below keep this reference. It stays valid because channels_ is an array inside the
  // engine, and Reset assigns to its elements in place.
  std::vector<u64>& commands = channels_[channel].Commands;
  registers_.OnWrite(ChannelControl[channel], [=, this](auto written) { OnChannelControl(channel, written.Bits); });
  registers_.OnWrite(QueuePointer[channel], [&commands](auto) { commands.clear(); });
  // Writing the upper half is what queues an entry, so the lower half has to be written first.
  // Entries past the eighth are dropped.
  registers_.OnWrite(QueueEntry[channel] + 4, [=, this, &commands](auto) {
    if (commands.size() < QueueLength) commands.push_back(Read64(registers_, QueueEntry[channel]));
  });
  for (const u32 half : {0, 4}) {
    const u32 current = CurrentAddress[channel] + half;
    // A test is over within the write that starts it, so there is no progress to show.
    registers_.OnRead(current, [=, this] { registers_[current] = registers_[StartAddress[channel] + half]; });
  }
  for (unsigned counter = 0; counter < channels_[channel].LaneErrors.size(); ++counter) DefineCounter(channel, counter);
}

// Bit 8 of the control picks a single lane; without it the counter is the sum of all lanes. With 3
// errors on lane 0 and 5 on lane 1, it reads 8, or 5 if lane 1 is picked. A lane that does not
// exist counts 0, and a large count stays at CounterLimit instead of wrapping.
void TestEngine::DefineCounter(unsigned channel, unsigned counter) {
  registers_.OnRead(Counters[channel] + 4 * counter, [=, this] {
    const auto& errors = channels_[channel].LaneErrors;
    const u32 control = registers_[CounterControls[channel] + 4 * counter];
    const u32 lane = Bits(control, 6, 0);
    const u64 ofLane = lane < errors.size() ? errors[lane] : 0;
    const u64 count = BitSet(control, 8) ? ofLane : std::reduce(errors.begin(), errors.end());
    registers_[Counters[channel] + 4 * counter] = std::min(count, CounterLimit);
  });
}

// Hangs, FailingChannels and Queue are left alone, so an injected fault lasts through resets.
void TestEngine::Reset(ResetKind) {
  for (Channel& channel : channels_) channel = {};
  Covered = {};
}

u32 TestEngine::Sequence(unsigned channel) const { return registers_[SequenceConfig[channel]]; }

// A channel that is switched off is done, and has no error.
u32 TestEngine::Status() const {
  // Channel 1, finished with an error, contributes bits 1 and 17, or 0x20002. A failed command
  // shows even if the channel's test sequence is disabled.
  u32 status = 0;
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    const bool testFailed = BitSet(Sequence(channel), Enabled) && registers_[ByteFlags[channel]] != 0;
    status |= u32{testFailed || channels_[channel].CommandFailed} << channel;
    status |= u32{!channels_[channel].Running} << (FirstDoneBit + channel);
  }
  return status;
}

void TestEngine::OnControl(u32 bits) {
  registers_[GlobalControl] = 0;
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    // Clearing comes before starting, so one write with both bits gives a test that begins without
    // old errors.
    if (BitSet(bits, Clear)) ClearErrors(channel);
    if (BitSet(bits, Start) || BitSet(bits, Stop)) channels_[channel].Running = false;
    if (BitSet(bits, Start) && BitSet(Sequence(channel), Enabled)) RunTest(channel);
  }
}

void TestEngine::OnChannelControl(unsigned channel, u32 bits) {
  registers_[ChannelControl[channel]] = 0;
  channels_[channel].Running = false;
  if (BitSet(bits, Clear)) ClearErrors(channel);
  // The exchange uses up the queue's start bit, so it has to be set again before each send.
  if (BitSet(bits, Start) && BitSet(std::exchange(registers_[QueueStart[channel]], 0), 0)) SendCommands(channel);
}

void TestEngine::SendCommands(unsigned channel) {
  Channel& state = channels_[channel];
  state.Running = Queue == QueueFault::Hangs;
  state.CommandFailed = Queue == QueueFault::Fails;
  if (Queue != QueueFault::None) return;

  // The field holds the count less one. A field of 2 asks for three commands, but no more are sent
  // than were queued.
  const usize count = std::min<usize>(Bits(registers_[QueueControl[channel]], 18, 16) + 1, state.Commands.size());
  for (const u64 entry : std::span(state.Commands).first(count)) {
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      // Rank selects are active low: a 0 in bit 32 sends the command to rank 0.
      const bool selected = !BitSet(entry, 32 + rank);
      if (selected) dram_.Command(channel, rank, Bits(entry, 43, 40), Bits(entry, 27, 24), Bits(entry, 16, 0));
    }
  }
}

// The end address holds the last index into the rank map, whose entries are four bits apart. With
// a last index of 1 and a map of 0x20, the entries name ranks 0 and 2, which gives the mask 0b101.
// A rank named twice appears once.
u8 TestEngine::SelectedRanks(unsigned channel) const {
  const unsigned last = Bits(Read64(registers_, EndAddress[channel]), 58, 56);
  u8 ranks = 0;
  for (unsigned entry = 0; entry <= last; ++entry) {
    ranks |= 1 << Bits(registers_[RankMap[channel]], 4 * entry + 1, 4 * entry);
  }
  return ranks;
}

// A test takes no time. With a loop count of 0 it goes on until it is stopped.
void TestEngine::RunTest(unsigned channel) {
  const u32 loops = registers_[LoopCount[channel]];
  // A test that stays running returns early: it makes no traffic, errors or coverage, and its done
  // bit stays 0 until a stop.
  channels_[channel].Running = Hangs || loops == 0;
  if (channels_[channel].Running || BitSet(registers_[PatternMode[channel]], CommandBusOnly)) return;
  dram_.Traffic(channel, SelectedRanks(channel));
  if (BitSet(FailingChannels, channel)) AddErrors(channel, {{{1}}});

  bool compares = false;
  u64 bursts = 0;
  for (unsigned index = Bits(Sequence(channel), 26, 24); index <= Bits(Sequence(channel), 30, 28); ++index) {
    const u32 subSequence = registers_[SubSequences[channel] + 4 * index];
    // One subsequence that is not a plain write is enough to make the whole run a comparing one.
    compares |= Bits(subSequence, 25, 22) != WritePass;
    bursts += BurstsOf(subSequence);
  }
  if (!compares) {
    NoteCoverage(channel, bursts * loops);
  } else if ((registers_[FirstLaneControl[channel]] & TrainingModes) == 0) {
    AddErrors(channel, wires_.ErrorsOfRun(channel, SelectedRanks(channel)));
  }
}

void TestEngine::NoteCoverage(unsigned channel, u64 bursts) {
  const Coverage coverage = {Unpack(Read64(registers_, StartAddress[channel])),
                             Unpack(Read64(registers_, EndAddress[channel])), bursts};
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    if (BitSet(SelectedRanks(channel), rank)) Covered[channel][rank] = coverage;
  }
}

void TestEngine::AddErrors(unsigned channel, const BitErrors& errors) {
  for (unsigned lane = 0; lane < errors.size(); ++lane) {
    for (unsigned bit = 0; bit < errors[lane].size(); ++bit) {
      if (errors[lane][bit] == 0) continue;
      channels_[channel].LaneErrors[lane] += errors[lane][bit];
      // Lane 5 has byte 1 of the second dword, so its bit 2 is bit 10 there.
      registers_.SetBit(BitFlags[channel] + lane, lane % 4 * 8 + bit, true);
      registers_.SetBit(ByteFlags[channel], lane, true);
    }
  }
}

void TestEngine::ClearErrors(unsigned channel) {
  channels_[channel].CommandFailed = false;
  channels_[channel].LaneErrors = {};
  // The byte flags directly follow the three dwords of bit flags, so this one loop clears all
  // four.
  for (u32 flags = BitFlags[channel]; flags <= ByteFlags[channel]; flags += 4) registers_[flags] = 0;
}

}  // namespace sim
