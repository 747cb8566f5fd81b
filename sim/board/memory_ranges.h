// The host bridge's fuses, and the registers that place DRAM in the address space.
#pragma once

#include "sim/board/board.h"

namespace sim {

class MemoryRanges : public Device {
 public:
  // A test blows a fuse by changing HostBridge::Config at one of these; no reset restores it.
  static constexpr u32 FusesA = 0xE4;
  static constexpr u32 FusesB = 0xE8;
  static constexpr u32 FusesC = 0xEC;
  static constexpr unsigned DmiGen1Only = 22;  // in FusesA
  static constexpr unsigned DmiGen2Only = 15;  // in FusesB
  static constexpr unsigned PegGen3Off = 20;   // in FusesB

  // The registers that place DRAM in the address space, of the host bridge's configuration space. Each holds an
  // address in its bits 38:20; those from 0x70 on are 64 bits wide, in two dwords.
  static constexpr u32 GraphicsControl = 0x50;  // GGC
  static constexpr u32 ProtectedRange = 0x5C;
  static constexpr u32 MeBase = 0x70;
  static constexpr u32 MeMask = 0x78;
  static constexpr unsigned MeLock = 10, MeEnable = 11;  // in MeMask
  static constexpr u32 RemapBase = 0x90;
  static constexpr u32 RemapLimit = 0x98;
  static constexpr u32 TopOfMemory = 0xA0;     // TOM
  static constexpr u32 TopOfUpperDram = 0xA8;  // TOUUD
  static constexpr u32 StolenData = 0xB0;      // BDSM
  static constexpr u32 StolenGtt = 0xB4;       // BGSM
  static constexpr u32 Tseg = 0xB8;            // TSEGMB
  static constexpr u32 TopOfLowDram = 0xBC;    // TOLUD
  static constexpr u64 AddressBits = 0x7F'FFF0'0000;

  explicit MemoryRanges(Board& board);

 private:
  void DefineLock(u32 offset, unsigned lockBit, std::initializer_list<u32> others = {});

  RegisterFile& config_;
};

}  // namespace sim
