/*
 * Models three PCIe ports as functions of one PCI device, together with the state of each link.
 * Writes to control registers, the slots' reset pad and a board reset lead to Detect, which
 * settles a port's width and goes on to Retrain for speed, training time and presets. The status
 * bits are not stored by these steps: read hooks work them out from the Port and the clock. Lane
 * registers for all ports live in function 0, so Ports[0] has to exist even when it has no lanes.
 */
#include "sim/board/peg.h"

#include <bit>

#include "sim/board/sideband.h"

namespace sim {
namespace {

// Each status is the high half of its control's dword.
constexpr u32 LinkCapabilities = 0xAC;
constexpr u32 LinkControl = 0xB0;
constexpr unsigned LinkDisable = 4, RetrainBit = 5;
constexpr u32 SlotControl = 0xB8;
constexpr u32 LinkControl2 = 0xD0;
constexpr u32 Vc0Status = 0x118;
constexpr u32 LinkState = 0x214;
constexpr u32 LaneEnable = 0x224;
constexpr u32 StartControl = 0xC24;
constexpr unsigned HoldTraining = 16;

// In function 0.
constexpr u32 PortStates = 0x464;
constexpr u32 Straps = 0x504;
constexpr u32 LaneStraps = 0xD0C;

constexpr u64 TrainingNs = 20'000;

// The slots' reset signal, low-active: pad 22 of the PCH's GPIO group 5.
constexpr u8 ResetPadPort = 0xAE;
constexpr u32 ResetPadConfig = 0x5E8 + 22 * 8;

std::deque<Peg::Port> CreatePorts(Board& board) {
  // Indexed by the bifurcation strap, then by port. Strap 0 gives 8, 4 and 4 lanes, so the ports
  // start at lanes 0, 8 and 12.
  constexpr u8 LanesByBifurcation[][3] = {{8, 4, 4}, {16, 0, 0}, {8, 8, 0}, {16, 0, 0}};
  // Dropping the low four bits ignores the stepping: 0x506E3 becomes 0x506E.
  const u32 model = board.Description().Processor.Signature >> 4;
  const bool hasPeg = model == 0x506E || model == 0x906E;
  std::deque<Peg::Port> ports;
  u8 firstLane = 0;
  for (u8 number = 0; number < 3; ++number) {
    const u8 lanes = hasPeg ? LanesByBifurcation[board.Description().Peg.Bifurcation][number] : 0;
    // The device ID in the upper half grows by 4 per port: 0x1901, 0x1905, 0x1909.
    PciFunction& function = board.Get<Pci>().Add(1, number, 0x19018086 + (number << 18), 0x06040000);
    function.Visible = [number, &host = board.Get<HostBridge>()] { return host.IsDeviceEnabled(3 - number); };
    // A port without lanes is fused off but still joins the list, which keeps Ports[n] equal to
    // function n.
    if (lanes == 0) board.Get<HostBridge>().FuseOffDevice(3 - number);
    ports.push_back({function, firstLane, lanes});
    firstLane += lanes;
  }
  return ports;
}

CardDescription MakeHostile(CardDescription card) {
  // Detect still limits the trained width to the port's own lanes; the 63 shows up in the card's
  // capability and in the port's link status.
  card.Width = 63;
  card.Bars = {2 * vey::GiB, 2 * vey::GiB};
  card.RomSpace = vey::GiB;
  card.Rom = BuildRom({{.Blocks = 0}});
  card.CapabilitiesLoop = true;
  return card;
}

}  // namespace

// The order of the members matters: LaneRegisters refers into Ports, and coefficients_ is built on
// LaneRegisters.
Peg::Peg(Board& board)
    : Ports(CreatePorts(board)), LaneRegisters(Ports[0].Function.Config), coefficients_(LaneRegisters), board_(board) {
  const PegDescription& peg = board.Description().Peg;
  LaneRegisters.Define(Straps, {.Default = u32{peg.Bifurcation} << 16, .ReadOnly = ~0u});
  LaneRegisters.Define(LaneStraps, {.Default = u32{peg.Reversed} << 20, .ReadOnly = 1 << 20});
  LaneRegisters.OnRead(PortStates, [this] {
    constexpr u32 Up = 0x10;
    LaneRegisters[PortStates] = 0;
    // One byte per function: with ports 0 and 1 up, the register reads 0x1010.
    for (const Port& port : Ports) LaneRegisters[PortStates] |= (port.Width != 0 ? Up : 0) << 8 * port.Function.Number;
  });
  // The hooks set up here keep references to the ports, so Ports must not lose or replace an
  // element afterwards.
  for (Port& port : Ports) {
    const auto& card = peg.Cards[port.Function.Number];
    // The card goes in before ModelLink, which takes the slot's presence bit from port.Card.
    if (card) FitCard(port, board.HasFault("hostile-card") ? MakeHostile(*card) : *card);
    ModelLink(port);
  }
  ModelResetSignal();
}

void Peg::FitCard(Port& port, CardDescription card) {
  port.Card = &board_.Fit<PciCard>(std::move(card), port.Function);
  // While the link is down, the card's function is hidden.
  port.Card->Function.Visible = [&port] { return port.Width != 0; };
}

void Peg::ModelLink(Port& port) {
  RegisterFile& config = port.Function.Config;
  const auto training = [&port, &clock = board_.Clock()] { return clock.NowNs() < port.TrainingUntilNs; };
  config.Define(LinkCapabilities, {.Default = 16 << 4 | 3});
  // The target speed starts at 1, so a link trains to speed 1 until software raises this and
  // retrains.
  config.Define(LinkControl2, {.Default = 1});
  config.Define(SlotControl, {.Default = u32{port.Card != nullptr} << 22, .ReadOnly = 0xFFFF0000});
  config.Define(LaneEnable, {.Default = 0x1F});
  // Ports start out held. Software has to clear this bit, and that write is what first lets Detect
  // train the link.
  config.Define(StartControl, {.Default = 1 << HoldTraining});

  config.OnWrite(StartControl, [this, &port](auto) { Detect(port); });
  config.OnWrite(LinkControl, [this, &config, &port](RegisterFile::Written written) {
    // A change of the disable bit in either direction starts over. If the same write also asks for
    // a retrain, a link that was just disabled has width 0 and Retrain leaves it alone.
    if (BitSet(written.Old ^ config[LinkControl], LinkDisable)) Detect(port);
    if (BitSet(config[LinkControl], RetrainBit)) Retrain(port);
    // Retrain is a command, so the bit always reads back as 0.
    config.SetBit(LinkControl, RetrainBit, false);
  });
  // The link repeats a card's claim of more lanes than there can be.
  config.OnRead(LinkControl, [&config, &port, training] {
    const u32 width = port.Width != 0 && port.Card->Card.Width > 32 ? port.Card->Card.Width : port.Width;
    // The status goes above the untouched control half. A trained x16 link at speed 3 gives 0x0103
    // there, and 0x0903 while training.
    config[LinkControl] = (training() << 11 | width << 4 | port.Speed) << 16 | Bits(config[LinkControl], 15, 0);
  });
  config.OnRead(LinkControl2, [&config, &port] { config.SetBit(LinkControl2, 17, port.Equalized); });
  config.OnRead(Vc0Status, [&config, &port] { config.SetBit(Vc0Status, 17, port.Width == 0); });
  config.OnRead(LinkState,
                [&config, &port, training] { config[LinkState] = port.Width != 0 && !training() ? 7 << 16 : 0; });
}

void Peg::ModelResetSignal() {
  RegisterFile& gpio = board_.Get<Sideband>().Port(ResetPadPort);
  gpio.Define(ResetPadConfig, {.Default = 1});
  gpio.OnWrite(ResetPadConfig, [this, &gpio](auto) {
    const bool asserted = !BitSet(gpio[ResetPadConfig], 0);
    // Writing the same level again is no edge, so it neither counts a pulse nor disturbs the
    // links. inReset_ is already updated when Detect reads it below.
    if (std::exchange(inReset_, asserted) == asserted) return;
    ResetPulses += asserted;
    for (Port& port : Ports) {
      // Both edges lift the damage that a reset can cure; WidthForGood stays until Peg::Reset.
      if (port.Suffered != Damage::WidthForGood) port.Suffered = Damage::None;
      Detect(port);
    }
  });
}

void Peg::Reset(ResetKind) {
  inReset_ = false;
  // Comes before the ports, because a Detect that trains reads its presets from here.
  coefficients_.Reset();
  for (Port& port : Ports) {
    port.Suffered = Damage::None;
    Detect(port);
  }
}

// Training from the start: only this settles the width.
void Peg::Detect(Port& port) {
  const RegisterFile& config = port.Function.Config;
  // Cleared first, so that a port which is empty, held or unable to train is left down.
  port.Speed = port.Width = 0;
  port.Equalized = false;
  const bool held = inReset_ || BitSet(config[StartControl], HoldTraining) || BitSet(config[LinkControl], LinkDisable);
  if (port.Card == nullptr || held || !port.CanTrain()) return;
  // Rounds down to a power of two: the default 0x1F allows 16 lanes, 0x07 allows 4.
  const u8 widestEnabled = std::bit_floor(Bits(config[LaneEnable], 4, 0));
  port.Width = std::min({port.LaneCount, port.Card->Card.Width, widestEnabled});
  // Relies on Damage being listed from mild to severe, as does Harm.
  if (port.Suffered >= Damage::WidthUntilReset) port.Width = 1;
  Retrain(port);
}

void Peg::Retrain(Port& port) {
  if (port.Width == 0) return;
  const RegisterFile& config = port.Function.Config;
  // Worked out anew without a look at Suffered, which is how a retrain undoes SpeedUntilRetrain.
  port.Speed =
      std::min<u32>({Bits(config[LinkControl2], 3, 0), Bits(config[LinkCapabilities], 3, 0), port.Card->Card.Speed});
  // Once set, this lasts through slower retrains until the next Detect.
  port.Equalized |= port.Speed == 3;
  // Width and speed hold at once; only the status registers make software wait the 20
  // microseconds.
  port.TrainingUntilNs = board_.Clock().NowNs() + TrainingNs;
  const std::vector<unsigned> lanes = PhysicalLanes(port);
  for (unsigned index = 0; index < lanes.size(); ++index) {
    // Presets are set by lane before reversal but kept by physical lane. On a reversed x4 port
    // that starts at lane 8, PresetInUse[7] gets the preset of lane 8.
    PresetInUse[lanes[index]] = coefficients_.PresetOf(port.FirstLane + index);
  }
}

void Peg::Harm(Port& port, Damage damage) {
  port.Suffered = damage;
  if (damage == Damage::SpeedUntilRetrain) port.Speed = 1;
  // The minimum keeps a link that is down at width 0.
  if (damage >= Damage::WidthUntilReset) port.Width = std::min<u8>(port.Width, 1);
}

std::vector<unsigned> Peg::PhysicalLanes(const Port& port) const {
  std::vector<unsigned> lanes;
  for (unsigned lane = port.FirstLane; lane < port.FirstLane + port.Width; ++lane) {
    lanes.push_back(board_.Description().Peg.Reversed ? 15 - lane : lane);
  }
  return lanes;
}

}  // namespace sim
