// The DRAM devices: what their SPD says they are, and the state that commands leave them in.
#pragma once

#include "sim/board/board.h"
#include "sim/board/dram_ratings.h"

namespace sim {

enum class DramType { Ddr4, Ddr3, Lpddr3 };

struct DramRank {
  // --- As built. An SPD image that makes no sense gives no rank.

  bool Present = false;
  DramType Type = DramType::Ddr4;
  bool Needs1500Mv = false;  // more than any board supplies
  unsigned DeviceWidth = 0;
  bool Ecc = false;
  bool Mirrored = false;  // this rank sees some address and bank pins swapped
  u32 Banks = 0;          // over all bank groups
  u32 Rows = 0;
  u32 Columns = 0;

  // --- Since the last reset of the devices

  struct State {
    std::array<u16, 64> Mr{};
    std::array<u8, 9> VrefDq{};  // DDR4: bits 6:0 of MR6, as the device on each byte lane has latched them
    bool CaTraining = false;     // LPDDR3: between MR41 and MR42
    unsigned InitSteps = 0;      // commands of the power-up sequence that came in their turn
    bool OutOfOrder = false;
  } Now;

  // The whole power-up sequence has been received, in JEDEC's order.
  bool Initialized() const;

  bool InMprMode() const { return Type != DramType::Lpddr3 && BitSet(Now.Mr[3], 2); }
  bool InWriteLeveling() const { return BitSet(Now.Mr[Type == DramType::Lpddr3 ? 2 : 1], 7); }
  bool OutputsOff() const { return Type != DramType::Lpddr3 && BitSet(Now.Mr[1], 12); }

  // In clocks, from the mode registers. For LPDDR3 the write latency includes the clock of tDQSS.
  unsigned ReadLatency() const;
  unsigned WriteLatency() const;
};

// A rank of a module as its SPD describes it; not present when the SPD makes no sense or has fewer ranks.
DramRank RankOf(const Module& module, unsigned rankOfModule);

class Dram : public Device {
 public:
  static constexpr unsigned Channels = 2;
  static constexpr unsigned RanksPerChannel = 4;  // rank r is on DIMM r / 2

  explicit Dram(Board& board);

  // --- From the controller. A rank that is absent or held in reset ignores them.

  // An entry of the command queue, as driven: `command` is ACT#, RAS#, CAS# and WE#. Mirroring is undone here.
  void Command(unsigned channel, unsigned rank, u8 command, u8 bank, u32 address);
  void WriteDeviceMr6(unsigned channel, unsigned rank, u16 value, u16 laneMask);
  void WriteLpddrRegister(unsigned channel, unsigned rank, u8 number, u8 value);
  // Byte j is what the processor sees on the lane that is wired to DRAM byte 2j.
  u32 ReadLpddrRegister(unsigned channel, unsigned rank, u8 number) const;

  // --- For the other models

  const DramRank& Rank(unsigned channel, unsigned rank) const { return ranks_[channel][rank]; }
  // What the rank's module is rated for, by profile.
  const std::vector<DramRatings>& Ratings(unsigned channel, unsigned rank) const {
    return ratings_[channel * 2 + rank / 2];
  }
  u8 RankMask(unsigned channel) const;
  // Those that the controller has been told of: the firmware leaves out a module that it refuses.
  u8 RanksInUse(unsigned channel) const;
  // That of the first rank that can run on the board's supply.
  DramType Type() const;

  // The bit of its DRAM byte that a DQ pin of the processor is wired to. Only LPDDR3 boards swap bits.
  unsigned DramBit(unsigned channel, unsigned lane, unsigned bit) const { return swizzle_[channel][lane][bit]; }

  // The rank is initialized, and its CL and CWL are those of the controller.
  bool AgreesWithController(unsigned channel, unsigned rank) const;
  // As above, and no training mode is left on: it takes ordinary reads and writes.
  bool IsReady(unsigned channel, unsigned rank) const;

  void Reset(ResetKind kind) override;

  // Runs whenever devices are reset or lose power, and with that their contents.
  std::function<void()> OnContentsLost = [] {};

  // What LPDDR3 devices say about themselves.
  u8 LpddrMakerCode = 0x01;
  bool OffersWriteLatencySetB = true;

 private:
  DramRank* Listening(unsigned channel, unsigned rank);
  void TrackInit(unsigned channel, unsigned rank, unsigned step);
  void ResetDevices();

  const sim::Description& description_;
  const RegisterFile& controller_;
  const RegisterFile& pmc_;
  std::array<std::array<DramRank, RanksPerChannel>, Channels> ranks_;
  std::array<std::vector<DramRatings>, SlotCount> ratings_;
  std::array<std::array<std::array<u8, 8>, 8>, Channels> swizzle_;
};

}  // namespace sim
