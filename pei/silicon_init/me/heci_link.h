// One HECI function's pair of circular buffers: the handshakes that make them usable, and single packets.
#pragma once

#include <optional>

#include "pei/silicon_init/me/heci_registers.h"

namespace vey {

struct HeciMessageHeader {
  static constexpr Field<7, 0> MeAddress{};
  static constexpr Field<15, 8> HostAddress{};
  static constexpr Field<24, 16> Length{};  // of the payload, in bytes
  static constexpr Bit<31> Complete{};      // the last packet of its message
};

enum class Blocking : bool { No, Yes };

// A time limit on the HPET. The counter may not be decoded yet, so the 1-ms sleeps count towards the limit too.
class HeciTimer {
 public:
  // Without a limit it never expires.
  explicit HeciTimer(std::optional<u32> limitMs);

  bool Expired() const;
  void Sleep();

 private:
  std::optional<u32> limitMs_;
  MmioBlock hpet_{};
  u32 start_ = 0;
  u32 sleptMs_ = 0;
};

// 5 s, unless the policy asks for none.
std::optional<u32> HeciPacketLimitMs();

class HeciLink {
 public:
  // Turns on the function's decoding. DeviceError when it is absent or has no BAR below 4 GB.
  static Result<HeciLink> Open(HeciDevice device);

  Status HeciInitialize() const;
  Status HeciReset() const;
  Status HeciWaitMeReady() const;
  bool IsMeReady() const;
  bool IsResetNeeded() const;

  // The largest payload of a packet. DeviceError when the buffer cannot hold any.
  Result<u32> MaxPayload() const;

  // The header gives the payload's length.
  Status HeciWritePacket(u32 header, ByteView payload) const;
  // Returns the header. NoResponse when it may not block and nothing is there.
  Result<u32> HeciReadPacket(Blocking blocking, MutableBytes buffer, bool& bufferWritten) const;

 private:
  HeciLink(MmioBlock config, MmioBlock registers) : config_(config), registers_(registers) {}

  bool IsHostReady() const;
  void AnnounceHostReady() const;
  void InterruptMe() const;
  Status WaitForDwords(u32 count) const;

  MmioBlock config_;
  MmioBlock registers_;
};

}  // namespace vey
