// Trusted execution: the chipset's registers, GETSEC, the BIOS ACM in flash, and the other processors.
#pragma once

#include "sim/board/cpu.h"

namespace sim {

class Txt : public Device {
 public:
  static constexpr u32 AcmBase = 0xFFB00000;

  // What GETSEC[ENTERACCS] found. The ACM itself does nothing, and returns.
  struct Launch {
    u32 Base;
    u32 Size;
    u32 Function;
    std::vector<std::pair<u64, u64>> Mtrrs;  // base and mask of each valid one
    std::vector<u32> Ipis;                   // since the last reset
    u32 ProcessorsCheckedIn;
  };

  explicit Txt(Board& board);

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind kind) override;

  RegisterFile& Registers;
  u32 AcmSize = 0x9000;
  bool DebugAcm = false;
  bool SecretsInMemory = false;   // until the ACM has cleaned them
  bool TxtResetHappened = false;  // until a global reset
  u32 ErrorCode = 0;              // until the ACM has made its check
  std::vector<Launch> Launches;

 private:
  void DefineMsrs();
  void GetSec(Cpu::Registers& registers, u32 esi);
  void EnterAcm(u32 base, u32 size, u32 function);
  void SendIpi(u32 command);

  Cpu& cpu_;
  RegisterFile& apic_;
  RegisterFile& acmHeader_;
  u32 otherProcessors_;
  bool othersWaitForStart_ = false;
  std::vector<u32> ipis_;
};

}  // namespace sim
