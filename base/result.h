// One way to hand an error up, for every status type that has an IsError() and whose zero means success.
#pragma once

#include <expected>

namespace vey {

// return Failure(Status::NotFound);
constexpr auto Failure(auto status) { return std::unexpected(status); }

template <typename T, typename S>
constexpr S StatusOf(const std::expected<T, S>& result) {
  return result ? S{} : result.error();
}

template <typename S>
constexpr S StatusOf(S status) {
  return status;
}

// Becomes whatever the function returns: a status, or a failed std::expected.
template <typename S>
struct PassedError {
  S Error;

  constexpr operator S() const { return Error; }
  template <typename T>
  constexpr operator std::expected<T, S>() const {
    return Failure(Error);
  }
};

}  // namespace vey

// Takes a status or a std::expected.
#define RETURN_IF_ERROR(expression)                                                   \
  do {                                                                                \
    if (const auto triedStatus = ::vey::StatusOf(expression); IsError(triedStatus)) { \
      return ::vey::PassedError{triedStatus};                                         \
    }                                                                                 \
  } while (false)
