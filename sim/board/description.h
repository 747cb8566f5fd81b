// What a board is made of.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/types.h"

namespace sim {

struct ProcessorDescription {
  u32 Signature;  // CPUID leaf 1, with the stepping
  u16 HostBridgeId;
  u8 Cores;
  u8 ThreadsPerCore;
  u16 GraphicsId;
  bool HasTxt;
  bool MemoryOverclocking = false;  // fused so that the DDR settings of the pcode mailbox may change
  u8 TsegKeptMb = 0;                // the top of TSEG, which the host bridge keeps for itself and SMM may not use
};

struct PchDescription {
  u16 LpcId;
  u8 Revision;
  bool P2sbHidden = false;  // an earlier boot phase has hidden the P2SB
};

// One PCI function of an add-in card.
struct CardDescription {
  u32 Id = 0x00011234;  // device << 16 | vendor
  u16 Class = 0x0300;
  u8 Speed = 3;
  u8 Width = 16;
  std::vector<u64> Bars;  // the sizes of up to three 64-bit memory BARs
  u32 RomSpace = 0;       // what the ROM BAR asks for
  std::vector<u8> Rom;
  bool CapabilitiesLoop = false;
};

struct PegDescription {
  u8 Bifurcation = 3;  // the straps: 0 x8/x4/x4, 2 x8/x8, 3 x16
  bool Reversed = false;
  std::array<std::optional<CardDescription>, 3> Cards;  // by port
};

struct Module {
  std::array<u8, 512> Spd;
  bool Soldered;  // has no EEPROM: the platform carries its SPD image
};

inline constexpr unsigned SlotCount = 4;  // channel * 2 + DIMM

// The 7-bit SMBus address of a slot's EEPROM.
constexpr u8 SpdAddress(unsigned slot) { return 0x50 + slot; }

// LPDDR3 only.
struct ChannelWiring {
  std::array<u8, 8> DqsMap{0, 1, 2, 3, 4, 5, 6, 7};  // the DRAM byte on each byte lane of the processor
  std::array<u8, 12> CaByteMap{};                    // the lanes that each clock and command half serves
};

struct Description {
  std::string Name;
  ProcessorDescription Processor;
  PchDescription Pch;
  PegDescription Peg;
  std::array<std::optional<Module>, SlotCount> Slots;
  std::array<ChannelWiring, 2> Wiring;
  u32 Seed = 1;  // draws all that the firmware cannot know
  std::set<std::string, std::less<>> Faults;
};

}  // namespace sim
