// The PCH's SMBus host controller, and what a device on its bus must do.
#pragma once

#include <map>
#include <span>

#include "sim/board/pci.h"

namespace sim {

// A transaction is a write phase, a read phase, or one after the other. False is a missing acknowledge.
class SmbusSlave {
 public:
  virtual ~SmbusSlave() = default;

  // All that follows the address: the command, a block's count, the data. Empty for a quick write.
  virtual bool Write(std::span<const u8> bytes) = 0;
  virtual bool StartRead() { return true; }
  virtual u8 ReadByte() = 0;
};

class SmbusHost : public Device {
 public:
  explicit SmbusHost(Board& board);

  // A 7-bit address. Devices may share one: each hears a write, and their answers are ANDed as on the wire.
  void Attach(u8 address, SmbusSlave& slave) { slaves_.emplace(address, &slave); }

  // A device sends the host a message.
  void HostNotify(u8 address, u16 data);

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind kind) override;

  PciFunction& Function;
  unsigned Collisions = 0;  // so many transactions will lose the bus
  bool CorruptPec = false;

 private:
  u8 ReadRegister(u32 offset);
  void WriteRegister(u32 offset, u8 value);
  u8& BlockByte();

  u8 RunTransaction();
  bool Transfer();
  bool Send(std::span<const u8> bytes);
  bool Send(std::initializer_list<u8> bytes) { return Send(std::span(bytes)); }
  bool SendBlock();
  bool StartRead();
  u8 ReceiveByte();
  bool Receive(std::span<u8> bytes);
  bool ReceiveBlock();
  void ContinueI2cRead();

  Board& board_;
  std::multimap<u8, SmbusSlave*> slaves_;
  std::vector<SmbusSlave*> talking_;
  std::array<u8, 32> registers_{};
  std::array<u8, 32> block_{};
  u8 blockPointer_ = 0;
  enum class I2cRead { Idle, Running, OnLastByte } i2cRead_ = I2cRead::Idle;
};

}  // namespace sim
