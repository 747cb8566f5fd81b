/*
 * Models both ends of the link to the PCH through handlers on their registers. A write of the
 * retrain bit settles the speed at once, but status reads go on reporting a busy link until a
 * countdown of reads runs out. Link training and the negotiation of channels share that one
 * countdown, and Stuck overrides it.
 */
#include "sim/board/dmi.h"

#include "sim/board/cpu.h"
#include "sim/board/host_bridge.h"
#include "sim/board/pch.h"
#include "sim/board/sideband.h"

namespace sim {
namespace {

// Each status is the high half of its control's dword.
constexpr u32 LinkCapabilities = 0x84;
constexpr u32 LinkControl = 0x88;
constexpr unsigned RetrainBit = 5;
constexpr u32 LinkControl2 = 0x98;
constexpr unsigned EqualizationComplete = 17;
constexpr u32 LinkState = 0x214;
constexpr u32 LinkControl3 = 0xD98;

constexpr u32 PchLinkControl = 0x21A8;
constexpr u32 PchLinkControl2 = 0x21B0;

constexpr u32 LaneAccessMsr = 0x791;  // writes analog registers, of the PEG lanes too

constexpr u32 FourLanes = 4 << 4;

}  // namespace

Dmi::Dmi(Board& board)
    : ProcessorEnd(board.Get<HostBridge>().DmiBar),
      PchEnd(board.Get<Sideband>().Port(0xEF)),
      Coefficients(ProcessorEnd),
      clock_(board.Clock()) {
  board.Get<Cpu>().DefineMsr(LaneAccessMsr, {});
  ProcessorEnd.Define(LinkCapabilities, {.Default = FourLanes | 3});
  ProcessorEnd.Define(LinkControl2, {.Default = 1, .ReadOnly = 0xFFFF0000});
  PchEnd.Define(PchLinkCapabilities, {.Default = FourLanes | (board.Get<Pch>().IsLp ? 1 : 3)});
  PchEnd.Define(PchLinkControl2, {.Default = 1});

  // The handler tests the register after the write has landed in it, and Retrain then takes the
  // bit back.
  ProcessorEnd.OnWrite(LinkControl, [this](auto) {
    if (BitSet(ProcessorEnd[LinkControl], RetrainBit)) Retrain();
  });
  ProcessorEnd.OnRead(LinkControl, [this] {
    // After a retrain the countdown is 2, so two reads show training and the third shows it done.
    // At speed 3 the upper half is then 0x0043, and 0x0843 while training. The lower half keeps
    // what was written.
    const bool training = Stuck || busyReads_-- > 0;
    ProcessorEnd[LinkControl] = (training << 11 | FourLanes | speed_) << 16 | Bits(ProcessorEnd[LinkControl], 15, 0);
  });
  ProcessorEnd.OnRead(LinkState, [this] { ProcessorEnd[LinkState] = Stuck ? 0 : 7 << 16; });
  PchEnd.OnRead(PchLinkControl,
                [this] { PchEnd[PchLinkControl] = (FourLanes | speed_) << 16 | Bits(PchEnd[PchLinkControl], 15, 0); });

  ModelChannel(0x14, 0x2014);
  ModelChannel(0x20, 0x2020);
  ModelChannel(0x38, 0x2040);
}

void Dmi::Reset(ResetKind) {
  // Any kind of reset drops the link to speed 1. Stuck is a setting from outside and stays.
  speed_ = 1;
  trainedAtNs_.reset();
  busyReads_ = 0;
  Coefficients.Reset();
}

void Dmi::Retrain() {
  ProcessorEnd.SetBit(LinkControl, RetrainBit, false);
  busyReads_ = 2;
  // A stuck link keeps its old speed and training time.
  if (Stuck) return;
  trainedAtNs_ = clock_.NowNs();
  // The slowest of three limits wins: an LP PCH, capable of 1, holds the link at 1 whatever the
  // targets say.
  speed_ = std::min({Bits(ProcessorEnd[LinkControl2], 3, 0), Bits(PchEnd[PchLinkControl2], 3, 0),
                     Bits(PchEnd[PchLinkCapabilities], 3, 0)});
  if (speed_ == 3 && BitSet(ProcessorEnd[LinkControl3], 0))
    ProcessorEnd.SetBit(LinkControl2, EqualizationComplete, true);
}

// A channel is negotiated a little while after both ends have been set up alike.
void Dmi::ModelChannel(u32 processorControl, u32 pchControl) {
  constexpr unsigned Pending = 17;
  for (const auto& [end, control] : {std::pair{&ProcessorEnd, processorControl}, {&PchEnd, pchControl}}) {
    end->OnWrite(control, [this](auto) { busyReads_ = 1; });
    end->OnRead(control + 4, [=, this] {
      // The countdown is used up only once both controls are equal, so the first read after that
      // still shows Pending. The handlers outlive this loop and hence capture the pointer and
      // offsets by value.
      const bool agreed = ProcessorEnd[processorControl] == PchEnd[pchControl];
      end->SetBit(control + 4, Pending, Stuck || !agreed || busyReads_-- > 0);
    });
  }
}

}  // namespace sim
