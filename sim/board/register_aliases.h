// The addresses of the memory controller at which one write reaches several registers.
#pragma once

#include "sim/board/board.h"

namespace sim {

class RegisterAliases : public Device {
 public:
  explicit RegisterAliases(Board& board);

 private:
  // A read of the alias gives the first target.
  void Add(u32 alias, std::vector<u32> targets);
  void AddLaneAliases(u32 offset);

  RegisterFile& registers_;
};

}  // namespace sim
