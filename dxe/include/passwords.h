// The platform's password services. No operation takes its interface as an argument, and the unnamed arguments always
// have the value shown.
#pragma once

#include "uefi/common.h"

namespace vey {

inline constexpr char16_t AdminPasswordName[] = u"AdminPW";
inline constexpr char16_t PowerOnPasswordName[] = u"PowerOnPW";

// Only the service knows what is in it.
using PasswordRecord = std::array<u8, 188>;

// Set, Change and Clear take effect at the next Commit. SecurityViolation means that the policy refuses the password.
struct BiosPasswordProtocol {
  static constexpr Guid Id = "DC6FB3A7-45C9-6444-FCDE-379C56AD387B"_guid;
  Status (*Set)(const char16_t* name, const char16_t* password, usize* unread);
  Status (*Change)(PasswordRecord* record, bool /*true*/, const char16_t* password);
  bool (*Clear)(PasswordRecord* record);
  bool (*Verify)(PasswordRecord* record, bool /*true*/, usize /*0*/, const char16_t* password, usize sizeInBytes);
  UnusedSlot Slot4, Slot5;
  // The caller wipes and frees the buffer.
  Status (*GetCredentials)(void** buffer, usize* size);
  Status (*GetRecord)(const char16_t* name, const char16_t* /*empty*/, usize* size, PasswordRecord* record,
                      usize* isSet);
  UnusedSlot Slot8, Slot9, Slot10, Slot11, Slot12;
  // Success or AlreadyStarted while passwords may be changed.
  Status (*State)();
  Status (*Commit)(bool keep);
};

struct PasswordInputProtocol {
  static constexpr Guid Id = "6CFCB09A-A74D-4CC2-B580-50E5687988CF"_guid;
  // Aborted when the user escapes. The caller wipes and frees the password.
  Status (*Input)(const char16_t* title, bool /*true*/, const char16_t* const* prompt, usize /*1*/, u16 maxLength,
                  u16* length, char16_t** password);
  Status (*Message)(const char16_t* title, usize lineCount, const char16_t* const* lines, usize /*1*/,
                    const char16_t* const* button, usize /*0*/, usize /*0*/);
};

struct PasswordChangeNotifyProtocol {
  static constexpr Guid Id = "5CEE1652-7C4E-4A1D-8A77-8A77BF5F1D2E"_guid;
  UnusedSlot Slot0;
  void (*Notify)(const char16_t* name, bool isSet);
};

struct SecurityStateProtocol {
  static constexpr Guid Id = "7EC26682-7FBC-4E1B-A2FD-8F9131AFE42E"_guid;
  bool (*IsSet)();
};

}  // namespace vey
