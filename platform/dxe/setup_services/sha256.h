#pragma once

#include <array>

#include "base/bytes.h"

namespace vey::platform {

using Digest = std::array<u8, 32>;

// The SHA-256 of FIPS 180-4, of the parts one after the other. It wipes its copies of them.
Digest Sha256(std::initializer_list<ByteView> parts);

}  // namespace vey::platform
