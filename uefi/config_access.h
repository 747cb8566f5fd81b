// How a form browser and the owner of a form set exchange settings.
#pragma once

#include "uefi/ifr.h"
#include "uefi/variables.h"

namespace vey {

enum class BrowserAction : usize {
  Changing,
  Changed,
  Retrieve,
  FormOpen,
  FormClose,
  Submitted,
  DefaultStandard = 0x1000,
};

enum class BrowserRequest : usize { None, Reset, Submit, Exit };

// A progress pointer is left at the first part of the string that was not served. The caller frees results.
struct ConfigAccessProtocol {
  static constexpr Guid Id = "330D4706-F2A0-4E4F-A369-B66FA8D54385"_guid;
  using Self = const ConfigAccessProtocol*;
  Status (*ExtractConfig)(Self, const char16_t* request, const char16_t** progress, char16_t** results);
  Status (*RouteConfig)(Self, const char16_t* configuration, const char16_t** progress);
  Status (*Callback)(Self, BrowserAction action, QuestionId question, u8 type, void* value, BrowserRequest* request);
};

struct ConfigRoutingProtocol {
  static constexpr Guid Id = "587E72D7-CC50-4F79-8209-CA291FC1A10F"_guid;
  using Self = const ConfigRoutingProtocol*;
  UnusedSlot ExtractConfig, ExportConfig, RouteConfig;
  Status (*BlockToConfig)(Self, const char16_t* request, const u8* block, usize size, char16_t** configuration,
                          const char16_t** progress);
  Status (*ConfigToBlock)(Self, const char16_t* configuration, u8* block, usize* size, const char16_t** progress);
};

struct FormBrowserProtocol {
  static constexpr Guid Id = "B9D4C360-BCFB-4F9B-9298-53C136982258"_guid;
  using Self = const FormBrowserProtocol*;
  Status (*SendForm)(Self, const HiiHandle* lists, usize count, const Guid* formSet, FormId form, const void* screen,
                     BrowserRequest* request);
  // The settings are "OFFSET=...&WIDTH=...&VALUE=..." without a header.
  Status (*BrowserCallback)(Self, usize* size, char16_t* settings, bool retrieve, const Guid* vendor,
                            const char16_t* name);
};

// The functions below reach the browser's edit buffers, and work only while it is in a callback. They give NotFound
// for a var store that it does not hold.

// The edit buffer as a configuration string, ready for RouteConfig.
Result<PoolString> GetBrowserConfiguration(const VariableId& store);

// Bytes that no question covers are left as they are.
Status GetBrowserData(const VariableId& store, MutableBytes data);
Status SetBrowserData(const VariableId& store, ByteView data);

template <PlainData T>
Result<T> GetBrowserData() {
  T value{};
  RETURN_IF_ERROR(GetBrowserData(T::Variable, MutableBytesOf(value)));
  return value;
}

}  // namespace vey
