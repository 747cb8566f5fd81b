#include "sim/board/dram.h"

#include <numeric>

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
constexpr u32 RankOccupancy = 0x4254;

// RAS#, CAS# and WE#.
constexpr u8 ModeRegisterSet = 0b000;
constexpr u8 ZqCalibration = 0b110;

constexpr u8 LpddrZq = 10;
constexpr u8 LpddrEnterCaTraining = 41;
constexpr u8 LpddrLeaveCaTraining = 42;
constexpr u8 LpddrReset = 63;

// The power-up sequences, by mode register.
constexpr unsigned LongZq = 64;
const std::vector<unsigned> InitSequences[] = {
    {3, 6, 5, 4, 2, 1, 0, LongZq},
    {2, 3, 1, 0, LongZq},
    {LpddrReset, LongZq, 2, 1, 3},
};

const std::vector<unsigned>& InitSequence(DramType type) { return InitSequences[std::to_underlying(type)]; }

constexpr u32 SwapBits(u32 word, unsigned a, unsigned b) {
  return BitSet(word, a) == BitSet(word, b) ? word : word ^ (1u << a | 1u << b);
}

// A DDR4 device takes a VrefDQ only in its training mode, which the same write may enter or leave.
void WriteMr6(DramRank::State& state, u16 value, u16 laneMask) {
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
  constexpr LpddrLatencies ByCode[16] = {{},         {3, 1, 1},  {},         {}, {6, 3, 3},   {}, {8, 4, 4},  {9, 5, 5},
                                         {10, 6, 8}, {11, 6, 9}, {12, 6, 9}, {}, {14, 8, 11}, {}, {16, 8, 13}};
  return ByCode[Bits(mr2, 3, 0)];
}

}  // namespace

DramRank RankOf(const Module& module, unsigned rankOfModule) {
  const auto& spd = module.Spd;
  const bool ddr3Layout = spd[2] == 0x0B || spd[2] == 0xF1;
  if (!ddr3Layout && spd[2] != 0x0C && spd[2] != 0x0F) return {};
  const u8 organization = spd[ddr3Layout ? 7 : 12];
  if (rankOfModule > Bits(organization, 5, 3)) return {};

  const DramType type = spd[2] == 0x0B ? DramType::Ddr3 : spd[2] == 0x0C ? DramType::Ddr4 : DramType::Lpddr3;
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

bool DramRank::Initialized() const { return Present && !Now.OutOfOrder && Now.InitSteps == InitSequence(Type).size(); }

unsigned DramRank::ReadLatency() const {
  constexpr u8 Ddr4ByCode[] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 23, 17, 19, 21};
  const u16 mr0 = Now.Mr[0];
  if (Type == DramType::Ddr4) return Ddr4ByCode[Bits(mr0, 6, 4) << 1 | Bits(mr0, 2, 2)];
  if (Type == DramType::Ddr3) return Bits(mr0, 6, 4) + (BitSet(mr0, 2) ? 12 : 4);
  return LatenciesOfMr2(Now.Mr[2]).Read;
}

unsigned DramRank::WriteLatency() const {
  constexpr u8 Ddr4ByCode[] = {9, 10, 11, 12, 14, 16, 18, 20};
  const u16 mr2 = Now.Mr[2];
  if (Type == DramType::Ddr4) return Ddr4ByCode[Bits(mr2, 5, 3)];
  if (Type == DramType::Ddr3) return Bits(mr2, 5, 3) + 5;
  return (BitSet(mr2, 6) ? LatenciesOfMr2(mr2).WriteSetB : LatenciesOfMr2(mr2).WriteSetA) + 1;
}

Dram::Dram(Board& board)
    : description_(board.Description()),
      controller_(board.Get<HostBridge>().MchBar),
      pmc_(board.Get<Pmc>().Function.Config) {
  for (unsigned slot = 0; slot < SlotCount; ++slot) {
    const auto& module = description_.Slots[slot];
    for (unsigned rank = 0; module && rank < 2; ++rank) ranks_[slot / 2][slot % 2 * 2 + rank] = RankOf(*module, rank);
    if (module) ratings_[slot] = RatingsOf(*module);
  }

  Random random(description_.Seed, "dq swizzle");
  for (auto& channel : swizzle_) {
    for (auto& lane : channel) {
      std::iota(lane.begin(), lane.end(), 0);
      for (int bit = 7; Type() == DramType::Lpddr3 && bit > 0; --bit)
        std::swap(lane[bit], lane[random.Between(0, bit)]);
    }
  }

  board.Get<Pmc>().Function.Config.OnWrite(ResetControl, [this](auto) {
    if (Type() != DramType::Lpddr3 && !BitSet(pmc_[ResetControl], ResetReleased)) ResetDevices();
  });
}

void Dram::Reset(ResetKind kind) {
  // Through milder resets the devices stay in self-refresh.
  if (kind > ResetKind::Resume) ResetDevices();
}

void Dram::ResetDevices() {
  for (auto& channel : ranks_) {
    for (DramRank& rank : channel) rank.Now = {};
  }
  OnContentsLost();
}

DramRank* Dram::Listening(unsigned channel, unsigned rank) {
  DramRank& target = ranks_[channel][rank];
  const bool inReset = target.Type != DramType::Lpddr3 && !BitSet(pmc_[ResetControl], ResetReleased);
  return target.Present && !inReset ? &target : nullptr;
}

void Dram::TrackInit(unsigned channel, unsigned rank, unsigned step) {
  DramRank& target = ranks_[channel][rank];
  const std::vector<unsigned>& sequence = InitSequence(target.Type);
  if (target.Now.InitSteps == sequence.size() || std::ranges::count(sequence, step) == 0) return;
  const bool ckeHigh = BitSet(controller_[CkeControl + channel * ChannelStride], 16 + rank);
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
  const bool activate = ddr4 && !BitSet(command, 3);
  if (activate) return;

  if (target->Mirrored) {
    bank = SwapBits(bank, 0, 1);
    address = SwapBits(SwapBits(SwapBits(address, 3, 4), 5, 6), 7, 8);
    if (ddr4) address = SwapBits(address, 11, 13);
    if (ddr4 && target->DeviceWidth <= 8) bank = SwapBits(bank, 2, 3);
  }

  if (Bits(command, 2, 0) == ZqCalibration && BitSet(address, 10)) TrackInit(channel, rank, LongZq);
  if (Bits(command, 2, 0) != ModeRegisterSet) return;
  TrackInit(channel, rank, bank);
  if (ddr4 && bank == 6) WriteMr6(target->Now, address, 0x1FF);
  target->Now.Mr[bank] = address;
}

void Dram::WriteDeviceMr6(unsigned channel, unsigned rank, u16 value, u16 laneMask) {
  DramRank* target = Listening(channel, rank);
  if (target != nullptr && target->Type == DramType::Ddr4) WriteMr6(target->Now, value, laneMask);
}

void Dram::WriteLpddrRegister(unsigned channel, unsigned rank, u8 number, u8 value) {
  DramRank* target = Listening(channel, rank);
  if (target == nullptr || target->Type != DramType::Lpddr3 || number >= target->Now.Mr.size()) return;
  if (number == LpddrReset) {
    target->Now = {};
    OnContentsLost();
  }
  if (number == LpddrEnterCaTraining && value == 0xA4) target->Now.CaTraining = true;
  if (number == LpddrLeaveCaTraining && value == 0xA8) target->Now.CaTraining = false;
  TrackInit(channel, rank, number == LpddrZq && value == 0xFF ? LongZq : number);
  target->Now.Mr[number] = value;
}

u32 Dram::ReadLpddrRegister(unsigned channel, unsigned rank, u8 number) const {
  const DramRank& target = Rank(channel, rank);
  if (!target.Present || target.Type != DramType::Lpddr3) return 0;
  const u8 value = number == 0 ? OffersWriteLatencySetB << 6 : number == 5 ? LpddrMakerCode : 0;

  // A device answers on its lowest byte only.
  u32 result = 0;
  for (unsigned lane = 0; lane < 8; ++lane) {
    const unsigned dramByte = description_.Wiring[channel].DqsMap[lane];
    if (dramByte >= 8 || dramByte % std::max(target.DeviceWidth / 8, 2u) != 0) continue;
    for (unsigned bit = 0; bit < 8; ++bit)
      result |= u32{BitSet(value, DramBit(channel, lane, bit))} << (dramByte * 4 + bit);
  }
  return result;
}

u8 Dram::RankMask(unsigned channel) const {
  u8 mask = 0;
  for (unsigned rank = 0; rank < RanksPerChannel; ++rank) mask |= Rank(channel, rank).Present << rank;
  return mask;
}

u8 Dram::RanksInUse(unsigned channel) const { return Bits(controller_[RankOccupancy + channel * ChannelStride], 3, 0); }

DramType Dram::Type() const {
  for (const auto& channel : ranks_) {
    for (const DramRank& rank : channel) {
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
  return target.Initialized() && target.ReadLatency() == Bits(latencies, 20, 16) &&
         target.WriteLatency() == writeLatency;
}

bool Dram::IsReady(unsigned channel, unsigned rank) const {
  const DramRank& target = Rank(channel, rank);
  return AgreesWithController(channel, rank) && !target.InMprMode() && !target.InWriteLeveling() &&
         !target.OutputsOff() && !target.Now.CaTraining;
}

}  // namespace sim
