// One function of the ME's host interface: a circular buffer in each direction, and the handshake that resets them.
#pragma once

#include <deque>
#include <span>

#include "sim/board/pci.h"

namespace sim {

class HeciFunction {
 public:
  struct Message {
    u8 HostAddress;
    u8 MeAddress;
    std::vector<u8> Bytes;
  };

  HeciFunction(Board& board, u8 number);
  HeciFunction(const HeciFunction&) = delete;

  bool Decode(Cycle& cycle);
  void Reset();

  // From the ME. Each packet is put into the buffer when there is room for all of it.
  void SendPacket(std::span<const u8> payload, bool complete);

  PciFunction& Function;
  RegisterFile& Registers;
  std::function<void(const Message&)> OnMessage;
  u8 Depth = 32;  // dwords, of each buffer
  bool MeReady = true;
  bool MeWantsReset = false;

  std::vector<u32> PacketHeaders;  // of all that the host has sent, like Messages
  std::vector<Message> Messages;
  unsigned Resets = 0;

 private:
  struct Ring {
    std::deque<u32> Dwords;
    u8 ReadPointer = 0;

    u32 Take();
    u32 Pointers() const { return static_cast<u8>(ReadPointer + Dwords.size()) << 16 | ReadPointer << 8; }
  };

  void OnHostControl(u32 written);
  void TakePackets();
  void FeedPackets();

  void Fault(std::string_view rule);

  Board& board_;
  u8 number_;
  Ring toMe_;
  Ring toHost_;
  std::deque<std::vector<u32>> unsent_;
  std::vector<u8> partial_;
  u32 addresses_ = 0;  // of the last message
  u64 settledAtNs_ = 0;
};

}  // namespace sim
