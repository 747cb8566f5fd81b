// The platform configuration database.
#pragma once

#include "uefi/services.h"

namespace vey {

// EFI_PCD_PROTOCOL. A null token space is the platform's default one.
struct PcdProtocol {
  static constexpr Guid Id = "13A3F0F6-264A-3EF0-F2E0-DEC512342F34"_guid;
  UnusedSlot SetSku, Get8, Get16, Get32, Get64, GetPtr;
  bool (*GetBool)(const Guid* space, usize token);
  UnusedSlot GetSize, Set8, Set16, Set32, Set64;
  Status (*SetPtr)(const Guid* space, usize token, usize* size, const void* buffer);
  Status (*SetBool)(const Guid* space, usize token, bool value);
  UnusedSlot CallbackOnSet, CancelCallback, GetNextToken, GetNextTokenSpace;
};

struct BoolPcd {
  usize Token;
  const Guid* Space = nullptr;

  bool Get() const {
    const auto* pcd = FindProtocol<PcdProtocol>();
    return pcd != nullptr && pcd->GetBool(Space, Token);
  }

  void Set(bool value) const {
    if (const auto* pcd = FindProtocol<PcdProtocol>()) pcd->SetBool(Space, Token, value);
  }
};

}  // namespace vey
