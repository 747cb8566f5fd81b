// What the setup pages ask of the platform's SMM handlers.
#pragma once

#include "uefi/smm_communication.h"

namespace vey {

inline constexpr Guid PlatformQuerySmmGuid = "FEFB7305-20A7-4780-8848-F8ACFEAEB72E"_guid;
inline constexpr Guid FactoryDataSmmGuid = "3B46CDA7-0BD6-4323-A03B-BDF94A023F0A"_guid;

enum class PlatformQuery : u8 { HasClearPasswordJumper, IsJumperRemoved };

struct PlatformQuerySmmRequest {
  static constexpr Guid Id = PlatformQuerySmmGuid;
  PlatformQuery Command;
  u8 Answer;
};
static_assert(sizeof(SmmMessage<PlatformQuerySmmRequest>) == 26);

enum class FactoryDataKind : u64 { CheckFeatureByte, StoreFactoryConfig, StoreBuildId };

struct FactoryDataSmmRequest {
  static constexpr Guid Id = FactoryDataSmmGuid;
  FactoryDataKind Kind;
  const char16_t* Text;  // in the communication region
  Status Answer;
};
static_assert(sizeof(SmmMessage<FactoryDataSmmRequest>) == 48);

}  // namespace vey
