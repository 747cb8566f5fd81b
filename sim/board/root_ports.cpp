/*
 * Creates the PCH's PCIe root ports, 12, 20 or 24 by chipset, and models whether each link is up.
 * A port's configuration space is reachable both as a PCI function and through the sideband. The
 * link state follows from the disable bit, a partner being present and the clock, and is worked
 * out on each read.
 */
#include "sim/board/root_ports.h"

#include "sim/board/p2sb.h"
#include "sim/board/pch.h"
#include "sim/board/sideband.h"

namespace sim {
namespace {

// Two controllers of four ports share a PCI device.
constexpr u8 PciDevices[] = {28, 29, 27};
constexpr u8 SidebandPorts[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xC9};

constexpr u32 LinkControl = 0x50;  // the link status is in the high half
constexpr unsigned LinkDisable = 4;
constexpr unsigned LinkActive = 29;

// The hooks refer to port itself, so Ports has to keep its elements in place as it grows.
void ModelLink(RootPorts::Port& port, const Clock& clock) {
  RegisterFile& config = port.Function.Config;
  config.OnWrite(LinkControl, [&](RegisterFile::Written written) {
    // A write that finds the link disabled restarts the wait, so the time runs from the write that
    // enables it.
    if (BitSet(written.Old, LinkDisable)) port.LinkUpAtNs = clock.NowNs() + RootPorts::RetrainNs;
  });
  config.OnRead(LinkControl, [&] {
    const bool enabled = !BitSet(config[LinkControl], LinkDisable);
    config.SetBit(LinkControl, LinkActive, port.HasPartner && enabled && clock.NowNs() >= port.LinkUpAtNs);
  });
}

}  // namespace

RootPorts::RootPorts(Board& board) {
  const Pch& pch = board.Get<Pch>();
  const unsigned count = pch.IsLp ? 12 : pch.IsSecondGeneration ? 24 : 20;
  for (unsigned index = 0; index < count; ++index) {
    const u8 device = PciDevices[index / 8];
    const u8 controller = SidebandPorts[index / 4];
    PciFunction& function = board.Get<Pci>().Add(device, index % 8, 0xA1108086 + (index << 16), 0x06040000);
    // Port index 13 is function 5 of device 29, but function 1 of controller 0xE3, so it is routed
    // as 29 << 3 | 1 = 0xE9.
    board.Get<P2sb>().Route(controller, device << 3 | index % 4, function.Config);
    // One hex digit per port gives its PCI function. A controller's four ports all define the same
    // value.
    board.Get<Sideband>().Port(controller).Define(0, {.Default = index % 8 < 4 ? 0x3210u : 0x7654u});
    ModelLink(Ports.emplace_back(function), board.Clock());
  }
}

}  // namespace sim
