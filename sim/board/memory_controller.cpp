/*
 * Answers the firmware's handshakes with the memory controller through hooks on the host bridge's
 * register window. Write hooks carry out a request at once and clear its request bit through
 * Grant, while read hooks work out status bits at the moment they are looked at. Stuck picks one
 * handshake that does not complete, so that firmware polling for it sees no progress. Single
 * commands are passed on to the DRAM model, and the clock and power state live in the registers
 * themselves.
 */
#include "sim/board/memory_controller.h"

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 VrefControl = 0x84;
constexpr u32 VrefControlAlias = 0x3684;
struct VrefGenerator {
  unsigned Enable, Settled;
};
// The settled bits don't follow the order of the enable bits, so each pair has to be spelled out.
constexpr VrefGenerator VrefGenerators[] = {{21, 29}, {22, 31}, {23, 30}};

constexpr u32 ChannelStride = 0x400;
constexpr u32 SingleCommand = 0x4214;
// The order matters: the values are what bits 19:18 of a command hold.
enum SingleCommandType : u32 { LpddrRead, LpddrWrite, Ddr4DeviceWrite, LpddrInitWrite };
constexpr u32 LpddrReadout = 0x4218;
constexpr u32 ChannelActivity = 0x43D0;

constexpr u32 StateControl = 0x5030;
constexpr unsigned RefreshEnabled = 3;
constexpr unsigned NormalModeAccepted = 5;
// Bits 0, 3 and 7 together; bit 3 is RefreshEnabled, so normal mode is not accepted without
// refresh.
constexpr u32 NormalModeRequest = 0x89;
constexpr unsigned FirstPassRequest = 11;
constexpr unsigned SecondPassRequest = 12;
constexpr unsigned IoResetRequest = 24;

constexpr u32 PowerControl = 0x5060;
constexpr unsigned PowerSavingAllowed = 16;
constexpr u32 PowerState = 0x5074;
constexpr unsigned InPowerSaving = 8;
constexpr u32 ControllerStatus = 0x5084;
constexpr unsigned ClockIsStable = 16;

constexpr u32 Scratchpad = 0x5D10;  // two dwords
constexpr u32 ClockRequest = 0x5E00;
constexpr u32 ClockStatus = 0x5E04;
constexpr u32 OddRatio = 1u << 8;
constexpr u32 CompControl = 0x5F08;
constexpr unsigned CompRequest = 8;

constexpr unsigned Busy = 31;  // of the clock request and of a single command

}  // namespace

MemoryController::MemoryController(Board& board)
    : registers_(board.Get<HostBridge>().MchBar), dram_(board.Get<Dram>()) {
  if (board.HasFault("clock-stuck")) Stuck = Handshake::ClockLock;

  for (const u32 offset : {Scratchpad, Scratchpad + 4, ClockRequest}) {
    registers_.Define(offset, {.Sticky = ~0u, .Survives = ResetKind::Warm});
  }
  registers_.Define(ClockStatus, {.ReadOnly = ~0u, .Sticky = ~0u, .Survives = ResetKind::Warm});
  // The firmware can't set this bit itself; OnStateControl does so when it accepts the request.
  registers_.Define(StateControl, {.ReadOnly = 1u << NormalModeAccepted});

  registers_.OnWrite(ClockRequest, [this](auto) { OnClockRequest(); });
  registers_.OnWrite(StateControl, [this](auto) { OnStateControl(); });
  registers_.OnWrite(CompControl, [this](auto) { Grant(CompControl, CompRequest, Handshake::CompCycle); });
  registers_.OnWrite(PowerControl, [this](auto) {
    if (!BitSet(registers_[PowerControl], PowerSavingAllowed)) registers_.SetBit(PowerState, InPowerSaving, false);
  });
  DefineStatus();
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) DefineChannel(channel);
}

void MemoryController::DefineStatus() {
  registers_.OnRead(ControllerStatus, [this] {
    // A granted request for ratio 0 without the odd bit leaves the status at zero, and so the
    // clock never counts as stable.
    registers_.SetBit(ControllerStatus, ClockIsStable, registers_[ClockStatus] != 0 && Stuck != Handshake::ClockReady);
  });
  registers_.OnRead(PowerState, [this] {
    // Sets the bit again at each read, which undoes the clearing by the power control hook.
    if (Stuck == Handshake::LeavePowerSaving) registers_.SetBit(PowerState, InPowerSaving, true);
  });
  for (const u32 offset : {VrefControl, VrefControlAlias}) {
    registers_.OnRead(offset, [=, this] {
      for (const auto [enable, settled] : VrefGenerators) {
        registers_.SetBit(offset, settled, BitSet(registers_[offset], enable));
      }
    });
  }
}

void MemoryController::DefineChannel(unsigned channel) {
  const u32 activity = ChannelActivity + channel * ChannelStride;
  registers_.OnRead(activity, [=, this] { registers_.SetBit(activity, 0, Stuck == Handshake::ChannelIdle); });
  registers_.OnWrite(SingleCommand + channel * ChannelStride, [=, this](auto) { OnSingleCommand(channel); });
}

bool MemoryController::InNormalMode() const { return BitSet(registers_[StateControl], NormalModeAccepted); }

bool MemoryController::Grant(u32 offset, unsigned bit, Handshake handshake) {
  // When stuck, the request bit stays set, which is what the waiting firmware sees.
  if (!BitSet(registers_[offset], bit) || Stuck == handshake) return false;
  registers_.SetBit(offset, bit, false);
  return true;
}

// Bit 4 of the ratio lies in bit 5 of both registers.
void MemoryController::OnClockRequest() {
  if (!Grant(ClockRequest, Busy, Handshake::ClockLock)) return;
  const u32 request = registers_[ClockRequest];
  // Request 0x80000125 asks for 5 + 16 = 21 with the odd bit, and the status becomes 0x125. If
  // HighestRatio is 18, it becomes 0x122: the odd bit is copied even when the ratio is cut.
  const u32 ratio = std::min(Bits(request, 3, 0) + 16 * BitSet(request, 5), HighestRatio);
  registers_[ClockStatus] = ratio % 16 | ratio / 16 << 5 | (request & OddRatio);
}

void MemoryController::OnStateControl() {
  // Taken before the grants clear request bits in the register; the tests below use the state as
  // the firmware wrote it.
  const u32 state = registers_[StateControl];
  Grant(StateControl, IoResetRequest, Handshake::IoReset);
  Grant(StateControl, SecondPassRequest, Handshake::SecondPass);
  // With nothing to do and refresh running, the controller puts the DRAM into self-refresh.
  if (Grant(StateControl, FirstPassRequest, Handshake::FirstPass) && BitSet(state, RefreshEnabled)) {
    registers_.SetBit(PowerState, InPowerSaving, Stuck != Handshake::EnterPowerSaving);
  }
  if ((state & NormalModeRequest) == NormalModeRequest && Stuck != Handshake::NormalMode) {
    registers_.SetBit(StateControl, NormalModeAccepted, true);
  }
}

void MemoryController::OnSingleCommand(unsigned channel) {
  const u32 offset = SingleCommand + channel * ChannelStride;
  // A stuck command stops here, before it can reach the DRAM.
  if (!Grant(offset, Busy, Handshake::SingleCommand)) return;
  const u32 command = registers_[offset];
  const unsigned rank = Bits(command, 17, 16);
  const u8 number = Bits(command, 7, 0);
  const u8 value = Bits(command, 15, 8);
  switch (Bits(command, 19, 18)) {
    case LpddrRead:
      registers_[LpddrReadout + channel * ChannelStride] = dram_.ReadLpddrRegister(channel, rank, number);
      break;
    case Ddr4DeviceWrite:
      // Bits 2:0 name the mode register, and the devices that take it are those whose mask bit is low.
      if (Bits(command, 2, 0) == 6) {
        // The register's value is split around its number: a low byte of 0x26 and a value of 0x9A
        // give 0x49A. A mask of 0x1FE in bits 28:20 inverts to 0x001, which selects the first
        // device alone.
        dram_.WriteDeviceMr6(channel, rank, Bits(command, 7, 3) << 8 | value, Bits(~command, 28, 20));
      }
      break;
    // Both kinds of LPDDR write end here and are treated alike.
    default: dram_.WriteLpddrRegister(channel, rank, number, value);
  }
}

}  // namespace sim
