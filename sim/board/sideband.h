// The private registers of the PCH's units, by port. Other devices give them their behaviour.
#pragma once

#include <map>

#include "sim/board/board.h"

namespace sim {

class Sideband : public Device {
 public:
  explicit Sideband(Board& board) : board_(board) {}

  RegisterFile& Port(u8 port) {
    RegisterFile*& registers = ports_[port];
    if (registers == nullptr) registers = &board_.NewRegisters(0x10000);
    return *registers;
  }

  bool Decode(Cycle& cycle) override {
    if (!cycle.Hits(Space::Memory, 0xFD000000, 0x01000000)) return false;
    Port(Bits(cycle.Address, 23, 16)).Access(cycle, Bits(cycle.Address, 15, 0));
    return true;
  }

 private:
  Board& board_;
  std::map<u8, RegisterFile*> ports_;
};

}  // namespace sim
