// The DRAM devices: what their SPD says they are, and the state that commands leave them in.
#pragma once

#include <optional>

#include "sim/board/board.h"
#include "sim/board/dram_jedec.h"
#include "sim/board/dram_ratings.h"

namespace sim {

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
    u64 Written = 0;  // a bit for each mode register written

    // When the waits began, in ns of the board's clock.
    std::optional<u64> CkeRose;  // DDR3 and DDR4: first since the reset
    std::optional<u64> LastModeRegister, DllReset, LpddrReset;
    struct Calibration {
      Wait Name;
      u64 Start;
    };
    std::optional<Calibration> Calibrating;  // until the next command
    bool Calibrated = false;                 // a long calibration has run since the reset
  } Now;

  // What the rank was given that JEDEC does not define or allow, since the platform's last reset (a reset of the
  // devices alone leaves it). A device so treated is in no state that the board can know: it answers nothing.
  std::vector<std::string> Faults;
  bool PoweredUp = false;  // LPDDR3: has had its RESET command since power-on

  // What the devices take from their mode registers, in ohms; 0 is off. A reserved code means nothing, so 0.
  int DriveOhms() const;
  int RttNomOhms() const;
  int RttParkOhms() const;  // DDR4
  // That of the rank while it is written: DDR4's Hi-Z turns it off, and with dynamic ODT off Rtt_Nom stays.
  int RttWrOhms() const;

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
  // Reads and writes of the test engine to these ranks.
  void Traffic(unsigned channel, u8 rankMask);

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
  // As above, no training mode is left on and it was given nothing that JEDEC forbids: it takes ordinary reads and
  // writes.
  bool IsReady(unsigned channel, unsigned rank) const;
  // Of every rank: each mode-register code and each wait of JEDEC's that it was given wrong, with the rank.
  std::vector<std::string> BrokenRules() const;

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

  enum class CommandKind { ModeRegister, Other };
  void BeforeCommand(unsigned channel, unsigned rank, CommandKind kind);
  void AfterModeRegister(unsigned channel, unsigned rank, u8 number);
  void OnResetPin();
  void OnCke(unsigned channel, u32 control);
  void CheckWait(unsigned channel, unsigned rank, Wait wait, u64 since);
  void Fault(unsigned channel, unsigned rank, std::string rule);

  const sim::Description& description_;
  sim::Clock& clock_;
  const RegisterFile& controller_;
  const RegisterFile& pmc_;
  bool resetReleased_ = false;
  bool releasedSincePowerOn_ = false;
  u64 resetAssertedNs_ = 0, resetReleasedNs_ = 0;
  std::array<u8, Channels> cke_{};  // a bit for each rank
  std::array<std::array<u64, RanksPerChannel>, Channels> ckeRoseNs_{}, ckeFellNs_{};
  std::array<std::array<DramRank, RanksPerChannel>, Channels> ranks_;
  std::array<std::vector<DramRatings>, SlotCount> ratings_;
  std::array<std::array<std::array<u8, 8>, 8>, Channels> swizzle_;
};

}  // namespace sim
