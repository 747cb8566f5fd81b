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

  Mailbox(Board& board, std::string_view name) : board_(board), name_(name) {}

  // By either of its commands.
  Setting& At(u32 command);

  // The firmware writes the interface word; with the busy bit set it rings the doorbell, and the command takes
  // the data word that is there now.
  void WriteInterface(u32 interface, u32 data);
  // The firmware writes the data word on its own.
  void WriteData();
  // The firmware reads the interface: a command that has had its time is carried out, and leaves its
  // completion code there.
  void Poll(u32& interface, u32& data);
  void Reset(ResetKind kind);

  std::vector<Setting> Settings;  // a command that none of them has is refused
  std::vector<Write> Writes;      // all that were carried out
  bool Stuck = false;

 private:
  Setting* Find(u32 command);
  bool UnderWay() const { return pending_.has_value(); }

  Board& board_;
  std::string_view name_;
  std::optional<Write> pending_;  // the command under way, with the data that it took
  u64 doneAtNs_ = 0;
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
