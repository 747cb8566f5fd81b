// The three mailboxes of the processor's own firmware.
#pragma once

#include "sim/board/cpu.h"

namespace sim {

// Most commands come in pairs: one stores a setting, the other reads it back.
class Mailbox {
 public:
  struct Setting {
    std::optional<u32> ReadCommand;
    std::optional<u32> WriteCommand;
    u32 Default = 0;
    ResetKind Survives = ResetKind::Warm;
    u32 Value = Default;
  };
  struct Write {
    u32 Command;
    u32 Data;
    bool operator==(const Write&) const = default;
  };

  // By either of its commands.
  Setting& At(u32 command);

  // Carries out the command of a busy interface word, and leaves the completion code there.
  void Serve(u32& interface, u32& data);
  void Reset(ResetKind kind);

  std::vector<Setting> Settings;  // a command that none of them has is refused
  std::vector<Write> Writes;      // all that were carried out
  bool Stuck = false;

 private:
  Setting* Find(u32 command);
};

class Mailboxes : public Device {
 public:
  explicit Mailboxes(Board& board);

  void Reset(ResetKind kind) override;

  Mailbox Pcode;
  Mailbox Overclocking;
  Mailbox Bios;

 private:
  void DefineCommands();
};

}  // namespace sim
