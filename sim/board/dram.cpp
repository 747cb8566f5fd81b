/*
 * Models the DRAM ranks as state machines fed by the controller's commands. RankOf derives each
 * rank's geometry from the SPD, and the reset pin, CKE and mode register writes then move its
 * State along. Before a command takes effect, BeforeCommand measures the time since earlier
 * events, and a wait that was too short leaves a text in the rank's Faults. TrackInit follows the
 * power-up sequence meanwhile. IsReady draws it all together: initialized, in agreement with the
 * controller's latencies, in no training mode and without faults.
 */
#include "sim/board/dram.h"

#include <algorithm>
#include <numeric>

#include <fmt/core.h>

#include "sim/board/channel/view.h"
#include "sim/board/host_bridge.h"
#include "sim/board/pmc.h"
#include "sim/board/random.h"

namespace sim {
namespace {

constexpr u32 ResetControl = 0xA4;  // of the PMC
constexpr unsigned ResetReleased = 26;

constexpr u32 ChannelStride = 0x400;
constexpr u32 Latencies = 0x4070;
constexpr u32 CkeControl = 0x4190;
constexpr u32 CkeControlOfBoth = 0x4D90;
constexpr unsigned FirstCke = 16;
constexpr u32 RankOccupancy = 0x4254;

// RAS#, CAS# and WE#.
constexpr u8 ModeRegisterSet = 0b000;
constexpr u8 ZqCalibration = 0b110;

constexpr u8 LpddrZq = 10;
constexpr u8 LpddrZqInitial = 0xFF, LpddrZqLong = 0xAB, LpddrZqShort = 0x56, LpddrZqReset = 0xC3;
constexpr u8 LpddrEnterCaTraining = 41;
constexpr u8 LpddrLeaveCaTraining = 42;
constexpr u8 LpddrReset = 63;

// The power-up sequences, by mode register.
constexpr unsigned LongZq = 64;
// Indexed by the underlying value of DramType, so the lists must keep that enum's order. LongZq is
// no register: 64 lies past any number that the u64 mask Written can mark, so it cannot clash with
// one.
const std::vector<unsigned> InitSequences[] = {
    {3, 6, 5, 4, 2, 1, 0, LongZq},
    {2, 3, 1, 0, LongZq},
    {LpddrReset, LongZq, 2, 1, 3},
};

const std::vector<unsigned>& InitSequence(DramType type) { return InitSequences[std::to_underlying(type)]; }

// Flips both bits if they differ, which swaps them: 0b01 with bits 0 and 1 becomes 0b10. Equal
// bits need no change.
constexpr u32 SwapBits(u32 word, unsigned a, unsigned b) {
  return BitSet(word, a) == BitSet(word, b) ? word : word ^ (1u << a | 1u << b);
}

// A DDR4 device takes a VrefDQ only in its training mode, which the same write may enter or leave.
void WriteMr6(DramRank::State& state, u16 value, u16 laneMask) {
  // Needs the old MR6 to see a write that leaves training, so it must be read before the register
  // is overwritten below.
  const bool training = BitSet(value, 7) || BitSet(state.Mr[6], 7);
  for (unsigned lane = 0; training && lane < state.VrefDq.size(); ++lane) {
    if (BitSet(laneMask, lane)) state.VrefDq[lane] = Bits(value, 6, 0);
  }
  state.Mr[6] = value;
}

struct LpddrLatencies {
  u8 Read, WriteSetA, WriteSetB;
};

LpddrLatencies LatenciesOfMr2(u16 mr2) {
  // Codes without an entry give zeros. An MR2 of 0x0A picks entry 10: read latency 12, write
  // latency 6 in set A and 9 in set B.
  constexpr LpddrLatencies ByCode[16] = {{},         {3, 1, 1},  {},         {}, {6, 3, 3},   {}, {8, 4, 4},  {9, 5, 5},
                                         {10, 6, 8}, {11, 6, 9}, {12, 6, 9}, {}, {14, 8, 11}, {}, {16, 8, 13}};
  return ByCode[Bits(mr2, 3, 0)];
}

}  // namespace

DramRank RankOf(const Module& module, unsigned rankOfModule) {
  const auto& spd = module.Spd;
  // Byte 2 names the memory type. 0xF1 and 0x0F both end up as LPDDR3, but the first lays its
  // bytes out like DDR3 and the second like DDR4, hence the paired offsets below.
  const bool ddr3Layout = spd[2] == 0x0B || spd[2] == 0xF1;
  if (!ddr3Layout && spd[2] != 0x0C && spd[2] != 0x0F) return {};
  const u8 organization = spd[ddr3Layout ? 7 : 12];
  // The field holds the number of ranks less one, so rank 1 of a single-rank module (field 0)
  // comes back empty.
  if (rankOfModule > Bits(organization, 5, 3)) return {};

  const DramType type = spd[2] == 0x0B ? DramType::Ddr3 : spd[2] == 0x0C ? DramType::Ddr4 : DramType::Lpddr3;
  // Sizes are shifts of a base. For DDR4, a byte 4 of 0x85 has 0 in bits 5:4 and 2 in bits 7:6,
  // thus 4 << 2 = 16 banks; a byte 5 of 0x21 gives 4096 << 4 = 65536 rows and 512 << 1 = 1024
  // columns. Mirroring concerns the second rank of a module alone.
  return {
      .Present = true,
      .Type = type,
      .Needs1500Mv = type == DramType::Ddr3 && !BitSet(spd[6], 1),
      .DeviceWidth = 4u << Bits(organization, 2, 0),
      .Ecc = type != DramType::Lpddr3 && Bits(spd[ddr3Layout ? 8 : 13], 4, 3) == 1,
      .Mirrored = rankOfModule == 1 && type != DramType::Lpddr3 && BitSet(spd[ddr3Layout ? 63 : 131], 0),
      .Banks = ddr3Layout ? 8u << Bits(spd[4], 6, 4) : 4u << (Bits(spd[4], 5, 4) + Bits(spd[4], 7, 6)),
      .Rows = 4096u << Bits(spd[5], 5, 3),
      .Columns = 512u << Bits(spd[5], 2, 0),
  };
}

namespace {

int Ohms(const DramRank& rank, u8 number, std::string_view name) {
  // Meanings that are not a resistance, being zero or negative, all become 0, so callers can test
  // for "none" with one comparison.
  const int meaning = MeaningOf(FieldNamed(rank.Type, number, name), rank.Now.Mr);
  return meaning > 0 ? meaning : 0;
}

}  // namespace

int DramRank::DriveOhms() const { return Ohms(*this, Type == DramType::Lpddr3 ? 3 : 1, "output drive strength"); }

int DramRank::RttNomOhms() const { return Type == DramType::Lpddr3 ? 0 : Ohms(*this, 1, "Rtt_Nom"); }

int DramRank::RttParkOhms() const { return Type == DramType::Ddr4 ? Ohms(*this, 5, "Rtt_Park") : 0; }

int DramRank::RttWrOhms() const {
  if (Type == DramType::Lpddr3) return Ohms(*this, 11, "DQ ODT");
  const int written = MeaningOf(FieldNamed(Type, 2, "Rtt_WR"), Now.Mr);
  if (written == HighImpedance || written == ReservedCode) return 0;
  if (written != 0) return written;
  // Rtt_WR is off, so a write sees the termination that is there anyway: with Rtt_Nom off and
  // Rtt_Park at 48 ohms, the result is 48. High impedance, by contrast, has returned 0 above.
  return RttNomOhms() != 0 ? RttNomOhms() : RttParkOhms();
}

// OutOfOrder sticks until the device state is wiped, so completing the steps later does not make
// up for a wrong order.
bool DramRank::Initialized() const { return Present && !Now.OutOfOrder && Now.InitSteps == InitSequence(Type).size(); }

// A reserved code gives no latency; the write that left it has already faulted the rank.
unsigned DramRank::ReadLatency() const {
  if (Type == DramType::Lpddr3) return LatenciesOfMr2(Now.Mr[2]).Read;
  return std::max(MeaningOf(FieldNamed(Type, 0, "CAS latency"), Now.Mr), 0);
}

unsigned DramRank::WriteLatency() const {
  const u16 mr2 = Now.Mr[2];
  // Bit 6 selects set B. The extra clock is matched in AgreesWithController, which adds 2 for
  // LPDDR3: an MR2 of 0x0A gives 6 + 1 = 7, so the controller's field must hold 5.
  if (Type == DramType::Lpddr3)
    return (BitSet(mr2, 6) ? LatenciesOfMr2(mr2).WriteSetB : LatenciesOfMr2(mr2).WriteSetA) + 1;
  return std::max(MeaningOf(FieldNamed(Type, 2, "CAS write latency"), Now.Mr), 0);
}

Dram::Dram(Board& board)
    : description_(board.Description()),
      clock_(board.Clock()),
      controller_(board.Get<HostBridge>().MchBar),
      pmc_(board.Get<Pmc>().Function.Config) {
  for (unsigned slot = 0; slot < SlotCount; ++slot) {
    const auto& module = description_.Slots[slot];
    // Two slots per channel and two ranks per slot: slot 3 fills ranks 2 and 3 of channel 1.
    for (unsigned rank = 0; module && rank < 2; ++rank) ranks_[slot / 2][slot % 2 * 2 + rank] = RankOf(*module, rank);
    if (module) ratings_[slot] = RatingsOf(*module);
  }

  // Type() looks at ranks_, so the loop above has to come first. Lanes start out wired straight,
  // and the shuffle that follows touches LPDDR3 alone. It draws from the board's seed.
  Random random(description_.Seed, "dq swizzle");
  for (auto& channel : swizzle_) {
    for (auto& lane : channel) {
      std::iota(lane.begin(), lane.end(), 0);
      for (int bit = 7; Type() == DramType::Lpddr3 && bit > 0; --bit)
        std::swap(lane[bit], lane[random.Between(0, bit)]);
    }
  }

  board.Get<Pmc>().Function.Config.OnWrite(ResetControl, [this](auto) { OnResetPin(); });
  RegisterFile& mchBar = board.Get<HostBridge>().MchBar;
  for (unsigned channel = 0; channel < Channels; ++channel) {
    mchBar.OnWrite(CkeControl + channel * ChannelStride,
                   [=, this](auto) { OnCke(channel, controller_[CkeControl + channel * ChannelStride]); });
    // The alias may be written before or after it passes the bits on.
    mchBar.OnWrite(CkeControlOfBoth, [=, this](RegisterFile::Written written) {
      // Merges the written bits into the channel's own register value. Should the same value come
      // in through the other handler too, OnCke finds no edge and does nothing.
      OnCke(channel, (controller_[CkeControl + channel * ChannelStride] & ~written.Mask) | written.Bits);
    });
  }
}

void Dram::Reset(ResetKind kind) {
  for (auto& channel : ranks_) {
    // Faults go at every reset, even one that the devices sleep through, so BrokenRules tells of
    // the time since the last reset.
    for (DramRank& rank : channel) rank.Faults.clear();
  }
  cke_ = {};
  for (auto& channel : ckeFellNs_) channel.fill(clock_.NowNs());
  // Through milder resets the devices stay in self-refresh, powered.
  if (kind <= ResetKind::Resume) return;
  // From here on power was lost: the next release of RESET# counts as the first, and the next
  // LPDDR3 RESET command is again held to the power-up waits.
  ResetDevices();
  resetReleased_ = releasedSincePowerOn_ = false;
  resetAssertedNs_ = clock_.NowNs();
  for (auto& channel : ranks_) {
    for (DramRank& rank : channel) rank.PoweredUp = false;
  }
}

// --- Power-up and reset, by the waits of dram_jedec.cpp

void Dram::Fault(unsigned channel, unsigned rank, std::string rule) {
  std::vector<std::string>& faults = ranks_[channel][rank].Faults;
  // Compares the whole text. A wait that is broken twice by different times is therefore listed
  // twice.
  if (std::ranges::count(faults, rule) == 0) faults.push_back(std::move(rule));
}

void Dram::CheckWait(unsigned channel, unsigned rank, Wait wait, u64 since) {
  const DramRank& target = ranks_[channel][rank];
  const WaitRule& rule = RuleOf(wait, target.Type);
  const std::vector<DramRatings>& rated = Ratings(channel, rank);
  // A clock is two transfers, hence the factor. The refresh time comes from the module's first
  // profile, or is 0 if it has none.
  const double least = LeastNs(rule, 2 * TransferPs(controller_), rated.empty() ? 0 : rated.front().Trfc);
  // A start later than now is cut to now, so the unsigned difference gives 0 instead of wrapping
  // round.
  const u64 waited = clock_.NowNs() - std::min(since, clock_.NowNs());
  if (static_cast<double>(waited) >= least) return;
  Fault(channel, rank,
        fmt::format("{} ({}) is {} ns, below the {:.0f} ns that JEDEC requires", rule.Symbol, rule.Between, waited,
                    std::ceil(least)));
}

void Dram::OnResetPin() {
  const bool released = BitSet(pmc_[ResetControl], ResetReleased);
  if (Type() == DramType::Lpddr3) return;
  if (!released) {
    // The handler runs on every write of the register, so the time is taken on the falling edge
    // alone; a second write with the pin still low must not shorten the measured pulse.
    if (resetReleased_) resetAssertedNs_ = clock_.NowNs();
    resetReleased_ = false;
    ResetDevices();
    return;
  }
  if (resetReleased_) return;
  for (unsigned channel = 0; channel < Channels; ++channel) {
    for (unsigned rank = 0; rank < RanksPerChannel; ++rank) {
      if (!ranks_[channel][rank].Present) continue;
      // The first release after power-on has a wait of its own; later ones are held to the pulse
      // width.
      CheckWait(channel, rank, releasedSincePowerOn_ ? Wait::ResetPulse : Wait::ResetAtPowerUp, resetAssertedNs_);
      if (BitSet(cke_[channel], rank)) {
        Fault(channel, rank, "CKE is high while RESET# is released");
      } else {
        CheckWait(channel, rank, Wait::CkeLowAtReset, ckeFellNs_[channel][rank]);
      }
    }
  }
  // Set after the loop, which still needs the old value to choose the wait for each rank.
  resetReleased_ = releasedSincePowerOn_ = true;
  resetReleasedNs_ = clock_.NowNs();
}

void Dram::OnCke(unsigned channel, u32 control) {
  const u8 now = Bits(control, FirstCke + RanksPerChannel - 1, FirstCke);
  const u8 was = std::exchange(cke_[channel], now);
  for (unsigned rank = 0; rank < RanksPerChannel; ++rank) {
    DramRank& target = ranks_[channel][rank];
    // The fall is noted for the check of CKE before RESET# is released. Past the next line, only
    // ranks whose CKE has just risen go on.
    if (BitSet(was, rank) && !BitSet(now, rank)) ckeFellNs_[channel][rank] = clock_.NowNs();
    if (BitSet(was, rank) || !BitSet(now, rank)) continue;
    ckeRoseNs_[channel][rank] = clock_.NowNs();
    // Now.CkeRose keeps the first rise after a reset, from which the wait for the first mode
    // register runs. Later rises change ckeRoseNs_ only, which serves LPDDR3's power-up check.
    if (!target.Present || target.Type == DramType::Lpddr3 || target.Now.CkeRose || !resetReleased_) continue;
    CheckWait(channel, rank, Wait::ResetToCke, resetReleasedNs_);
    target.Now.CkeRose = clock_.NowNs();
  }
}

// Every command that reaches a rank: none while it calibrates, and each after its waits.
void Dram::BeforeCommand(unsigned channel, unsigned rank, CommandKind kind) {
  DramRank::State& now = ranks_[channel][rank].Now;
  const bool lpddr3 = ranks_[channel][rank].Type == DramType::Lpddr3;
  // Taking the calibration out means that just the first command after it is held to its wait.
  if (const auto calibration = std::exchange(now.Calibrating, std::nullopt))
    CheckWait(channel, rank, calibration->Name, calibration->Start);
  if (lpddr3) {
    if (now.LpddrReset) CheckWait(channel, rank, Wait::Tinit5, *now.LpddrReset);
    if (kind == CommandKind::ModeRegister && now.LastModeRegister)
      CheckWait(channel, rank, Wait::Tmrw, *now.LastModeRegister);
    return;
  }
  // Which wait applies depends on the pair of commands: mode register after mode register is tMRD,
  // the first one after CKE rose is tXPR, and another command after a mode register is tMOD.
  if (kind == CommandKind::ModeRegister) {
    if (now.LastModeRegister) {
      CheckWait(channel, rank, Wait::Tmrd, *now.LastModeRegister);
    } else if (now.CkeRose) {
      CheckWait(channel, rank, Wait::Txpr, *now.CkeRose);
    }
  } else if (now.LastModeRegister) {
    CheckWait(channel, rank, Wait::Tmod, *now.LastModeRegister);
  }
}

// The devices take the value whatever it holds; one that JEDEC does not define leaves them in no known state.
void Dram::AfterModeRegister(unsigned channel, unsigned rank, u8 number) {
  DramRank& target = ranks_[channel][rank];
  // Marked before the check below, which is given the set of registers written so far. The callers
  // have already stored the new value in Mr.
  target.Now.Written |= u64{1} << number;
  target.Now.LastModeRegister = clock_.NowNs();
  if (std::string undefined = UndefinedCode(target.Type, number, target.Now.Mr, target.Now.Written); !undefined.empty())
    Fault(channel, rank, std::move(undefined));
  // Bit 8 of MR0 resets the DLL. The time is kept until Traffic checks it, as other commands need
  // not wait for the lock.
  if (target.Type != DramType::Lpddr3 && number == 0 && BitSet(target.Now.Mr[0], 8))
    target.Now.DllReset = clock_.NowNs();
}

void Dram::Traffic(unsigned channel, u8 rankMask) {
  for (unsigned rank = 0; rank < RanksPerChannel; ++rank) {
    DramRank* target = BitSet(rankMask, rank) ? Listening(channel, rank) : nullptr;
    if (target == nullptr) continue;
    BeforeCommand(channel, rank, CommandKind::Other);
    // Cleared as it is checked, so the first traffic after a DLL reset is the one that counts.
    if (target->Now.DllReset) CheckWait(channel, rank, Wait::Tdllk, *std::exchange(target->Now.DllReset, {}));
  }
}

void Dram::ResetDevices() {
  for (auto& channel : ranks_) {
    // Wipes mode registers, progress and pending waits. Faults and PoweredUp lie outside Now and
    // survive.
    for (DramRank& rank : channel) rank.Now = {};
  }
  OnContentsLost();
}

DramRank* Dram::Listening(unsigned channel, unsigned rank) {
  DramRank& target = ranks_[channel][rank];
  // LPDDR3 has no reset pin, so PMC register bit 26 does not silence it. Callers get a null
  // pointer for an absent rank or one held in reset, and drop the command.
  const bool inReset = target.Type != DramType::Lpddr3 && !BitSet(pmc_[ResetControl], ResetReleased);
  return target.Present && !inReset ? &target : nullptr;
}

void Dram::TrackInit(unsigned channel, unsigned rank, unsigned step) {
  DramRank& target = ranks_[channel][rank];
  const std::vector<unsigned>& sequence = InitSequence(target.Type);
  // Once the sequence is complete, registers may be written in any order. Steps outside the
  // sequence are never judged.
  if (target.Now.InitSteps == sequence.size() || std::ranges::count(sequence, step) == 0) return;
  const bool ckeHigh = BitSet(controller_[CkeControl + channel * ChannelStride], 16 + rank);
  // For DDR3 the order is MR2, MR3, MR1, MR0, long ZQ. Starting with MR3, repeating MR2 before the
  // end, or sending a step with CKE low each mark the rank as out of order.
  if (ckeHigh && step == sequence[target.Now.InitSteps]) {
    ++target.Now.InitSteps;
  } else {
    target.Now.OutOfOrder = true;
  }
}

void Dram::Command(unsigned channel, unsigned rank, u8 command, u8 bank, u32 address) {
  DramRank* target = Listening(channel, rank);
  if (target == nullptr || target->Type == DramType::Lpddr3) return;
  const bool ddr4 = target->Type == DramType::Ddr4;
  // DDR4 signals an activate by a low bit 3, and the lower bits then carry row address. Without
  // this test, some rows would look like mode register writes.
  const bool activate = ddr4 && !BitSet(command, 3);
  const bool modeRegister = !activate && Bits(command, 2, 0) == ModeRegisterSet;
  BeforeCommand(channel, rank, modeRegister ? CommandKind::ModeRegister : CommandKind::Other);
  if (activate) return;

  // Undoes the crossed wires before bank and address are decoded. To write MR1 of a mirrored rank,
  // the controller has to send bank 2, which becomes 1 here. The last swap leaves out x16 devices.
  if (target->Mirrored) {
    bank = SwapBits(bank, 0, 1);
    address = SwapBits(SwapBits(SwapBits(address, 3, 4), 5, 6), 7, 8);
    if (ddr4) address = SwapBits(address, 11, 13);
    if (ddr4 && target->DeviceWidth <= 8) bank = SwapBits(bank, 2, 3);
  }

  if (Bits(command, 2, 0) == ZqCalibration) {
    // Address bit 10 chooses the long calibration, and none of the swaps above moves it. Of the
    // long ones, the first after a device reset has the initial wait and later ones the shorter
    // operating wait; a short one does not count as the first.
    const bool longOne = BitSet(address, 10);
    if (longOne) TrackInit(channel, rank, LongZq);
    const Wait wait = !longOne                                      ? Wait::Tzqcs
                      : std::exchange(target->Now.Calibrated, true) ? Wait::Tzqoper
                                                                    : Wait::Tzqinit;
    target->Now.Calibrating = DramRank::State::Calibration{wait, clock_.NowNs()};
  }
  if (!modeRegister) return;
  TrackInit(channel, rank, bank);
  // Runs before Mr is overwritten, since entering or leaving training shows in the old bit 7. A
  // broadcast command reaches all nine lanes, that of ECC included.
  if (ddr4 && bank == 6) WriteMr6(target->Now, address, 0x1FF);
  target->Now.Mr[bank] = address;
  AfterModeRegister(channel, rank, bank);
}

void Dram::WriteDeviceMr6(unsigned channel, unsigned rank, u16 value, u16 laneMask) {
  DramRank* target = Listening(channel, rank);
  if (target == nullptr || target->Type != DramType::Ddr4) return;
  BeforeCommand(channel, rank, CommandKind::ModeRegister);
  // Gives the value to the chosen lanes' VrefDQ alone, while Mr[6] is kept once per rank. Unlike
  // Command, this path does not advance the power-up sequence.
  WriteMr6(target->Now, value, laneMask);
  AfterModeRegister(channel, rank, 6);
}

void Dram::WriteLpddrRegister(unsigned channel, unsigned rank, u8 number, u8 value) {
  DramRank* target = Listening(channel, rank);
  if (target == nullptr || target->Type != DramType::Lpddr3 || number >= target->Now.Mr.size()) return;
  BeforeCommand(channel, rank, CommandKind::ModeRegister);
  if (number == LpddrReset) {
    // CKE and tINIT3 are checked for the first RESET since power-up only; a repeated one meets
    // neither check.
    if (!std::exchange(target->PoweredUp, true)) {
      if (!BitSet(cke_[channel], rank)) Fault(channel, rank, "the RESET command comes with CKE low");
      CheckWait(channel, rank, Wait::Tinit3, ckeRoseNs_[channel][rank]);
    }
    // BeforeCommand has already used the old state. The reset time must be stored after the wipe
    // or it would be lost, and tINIT5 runs from it.
    target->Now = {};
    target->Now.LpddrReset = clock_.NowNs();
    OnContentsLost();
  }
  if (number == LpddrZq) {
    const Wait wait = value == LpddrZqInitial ? Wait::Tzqinit
                      : value == LpddrZqLong  ? Wait::Tzqoper
                      : value == LpddrZqShort ? Wait::Tzqcs
                                              : Wait::LpddrZqReset;
    // The choice above falls through to the ZQ reset for unknown codes, so this test keeps those
    // from starting a calibration.
    if (value == LpddrZqInitial || value == LpddrZqLong || value == LpddrZqShort || value == LpddrZqReset)
      target->Now.Calibrating = DramRank::State::Calibration{wait, clock_.NowNs()};
  }
  if (number == LpddrEnterCaTraining && value == 0xA4) target->Now.CaTraining = true;
  if (number == LpddrLeaveCaTraining && value == 0xA8) target->Now.CaTraining = false;
  // An initial calibration counts as the LongZq step. Any other write of that register passes its
  // own number, 10, which is not in the sequence and is ignored.
  TrackInit(channel, rank, number == LpddrZq && value == LpddrZqInitial ? LongZq : number);
  target->Now.Mr[number] = value;
  AfterModeRegister(channel, rank, number);
}

u32 Dram::ReadLpddrRegister(unsigned channel, unsigned rank, u8 number) const {
  const DramRank& target = Rank(channel, rank);
  if (!target.Present || target.Type != DramType::Lpddr3) return 0;
  const u8 value = number == 0 ? OffersWriteLatencySetB << 6 : number == 5 ? LpddrMakerCode : 0;

  // A device answers on its lowest byte only.
  u32 result = 0;
  for (unsigned lane = 0; lane < 8; ++lane) {
    const unsigned dramByte = description_.Wiring[channel].DqsMap[lane];
    // For x32 devices bytes 0 and 4 answer, at bits 0 and 16 of the result; for x16 it is bytes 0,
    // 2, 4 and 6, at bits 0, 8, 16 and 24. The floor of 2 keeps the answers from overlapping and
    // the divisor from being zero. Each bit is taken through the lane's swizzle.
    if (dramByte >= 8 || dramByte % std::max(target.DeviceWidth / 8, 2u) != 0) continue;
    for (unsigned bit = 0; bit < 8; ++bit)
      result |= u32{BitSet(value, DramBit(channel, lane, bit))} << (dramByte * 4 + bit);
  }
  return result;
}

u8 Dram::RankMask(unsigned channel) const {
  u8 mask = 0;
  // Fitted ranks, whatever the controller was told: a dual-rank module in the channel's first slot
  // gives 0b0011. RanksInUse reads the controller's register instead.
  for (unsigned rank = 0; rank < RanksPerChannel; ++rank) mask |= Rank(channel, rank).Present << rank;
  return mask;
}

u8 Dram::RanksInUse(unsigned channel) const { return Bits(controller_[RankOccupancy + channel * ChannelStride], 3, 0); }

DramType Dram::Type() const {
  for (const auto& channel : ranks_) {
    for (const DramRank& rank : channel) {
      // DDR3 ranks that need 1.5 V do not decide the type. If nothing else is fitted, the answer
      // is Ddr4, as on an empty board.
      if (rank.Present && !rank.Needs1500Mv) return rank.Type;
    }
  }
  return DramType::Ddr4;
}

bool Dram::AgreesWithController(unsigned channel, unsigned rank) const {
  const DramRank& target = Rank(channel, rank);
  const u32 latencies = controller_[Latencies + channel * ChannelStride];
  // The register leaves out the clocks that the controller's write path adds.
  const unsigned writeLatency = Bits(latencies, 25, 21) + (target.Type == DramType::Lpddr3 ? 2 : 1);
  // A DDR4 rank with CAS latency 15 and write latency 11 agrees when the fields hold 15 and 10.
  return target.Initialized() && target.ReadLatency() == Bits(latencies, 20, 16) &&
         target.WriteLatency() == writeLatency;
}

bool Dram::IsReady(unsigned channel, unsigned rank) const {
  const DramRank& target = Rank(channel, rank);
  // A single fault keeps the rank unready until the next reset clears the list, even if its
  // registers are put right later.
  return AgreesWithController(channel, rank) && !target.InMprMode() && !target.InWriteLeveling() &&
         !target.OutputsOff() && !target.Now.CaTraining && target.Faults.empty();
}

std::vector<std::string> Dram::BrokenRules() const {
  std::vector<std::string> broken;
  for (unsigned channel = 0; channel < Channels; ++channel) {
    for (unsigned rank = 0; rank < RanksPerChannel; ++rank) {
      for (const std::string& fault : Rank(channel, rank).Faults)
        broken.push_back(fmt::format("channel {} rank {}: {}", channel, rank, fault));
    }
  }
  return broken;
}

}  // namespace sim
