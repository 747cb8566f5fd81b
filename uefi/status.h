#pragma once

#include "base/result.h"
#include "base/types.h"

namespace vey {

inline constexpr usize StatusErrorBit = usize{1} << (8 * sizeof(usize) - 1);

// EFI_STATUS
enum class Status : usize {
  Success = 0,
  LoadError = StatusErrorBit | 1,
  InvalidParameter,
  Unsupported,
  BadBufferSize,
  BufferTooSmall,
  NotReady,
  DeviceError,
  WriteProtected,
  OutOfResources,
  VolumeCorrupted,
  VolumeFull,
  NoMedia,
  MediaChanged,
  NotFound,
  AccessDenied,
  NoResponse,
  NoMapping,
  Timeout,
  NotStarted,
  AlreadyStarted,
  Aborted,
  IcmpError,
  TftpError,
  ProtocolError,
  IncompatibleVersion,
  SecurityViolation,
  CrcError,
  EndOfMedia,
  EndOfFile = StatusErrorBit | 31,
  InvalidLanguage,
  CompromisedData,
  NotAvailableYet = StatusErrorBit | StatusErrorBit >> 2 | 2,
};

constexpr bool IsError(Status status) { return static_cast<usize>(status) & StatusErrorBit; }

// A value, or the error that stood in its way.
template <typename T>
using Result = std::expected<T, Status>;

}  // namespace vey
