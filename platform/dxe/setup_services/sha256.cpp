#include "platform/dxe/setup_services/sha256.h"

#include <bit>

namespace vey::platform {
namespace {

// The first 32 bits of the fractions of the square or cube roots of the first primes.
template <usize Count>
consteval std::array<u32, Count> RootFractions(int degree) {
  std::array<u32, Count> fractions{};
  u32 prime = 1;
  for (u32& fraction : fractions) {
    for (u32 divisor = 0; divisor != prime;) {
      ++prime;
      for (divisor = 2; prime % divisor != 0;) ++divisor;
    }
    u64 root = 0;  // with 32 bits of fraction
    for (u64 bit = u64{1} << 36; bit != 0; bit >>= 1) {
      __uint128_t power = 1;
      for (int factor = 0; factor < degree; ++factor) power *= root | bit;
      if (power <= __uint128_t{prime} << 32 * degree) root |= bit;
    }
    fraction = static_cast<u32>(root);
  }
  return fractions;
}

constexpr auto InitialHash = RootFractions<8>(2);
constexpr auto RoundConstants = RootFractions<64>(3);

class Hasher {
 public:
  void Add(u8 byte) {
    u32& word = (*schedule_)[length_ % BlockSize / sizeof(u32)];
    word = word << 8 | byte;
    if (++length_ % BlockSize == 0) Compress();
  }

  Digest Finish() {
    const u64 bits = std::byteswap(length_ * 8);
    Add(0x80);
    while ((length_ + sizeof(bits)) % BlockSize != 0) Add(0);
    for (const u8 byte : BytesOf(bits)) Add(byte);
    for (u32& word : hash_) word = std::byteswap(word);
    return std::bit_cast<Digest>(hash_);
  }

 private:
  static constexpr usize BlockSize = 64;

  void Compress() {
    using std::rotr;
    auto& w = *schedule_;
    for (usize t = 16; t < w.size(); ++t) {
      w[t] = (rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ w[t - 2] >> 10) + w[t - 7] +
             (rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ w[t - 15] >> 3) + w[t - 16];
    }
    auto state = hash_;
    for (usize t = 0; t < w.size(); ++t) {
      const auto [a, b, c, d, e, f, g, h] = state;
      const u32 t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + RoundConstants[t] + w[t];
      const u32 t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      state = {t1 + t2, a, b, c, d + t1, e, f, g};
    }
    for (usize word = 0; word < hash_.size(); ++word) hash_[word] += state[word];
  }

  std::array<u32, 8> hash_ = InitialHash;
  Secret<std::array<u32, 64>> schedule_;
  u64 length_ = 0;
};

}  // namespace

Digest Sha256(std::initializer_list<ByteView> parts) {
  Hasher hasher;
  for (const ByteView part : parts) {
    for (const u8 byte : part) hasher.Add(byte);
  }
  return hasher.Finish();
}

}  // namespace vey::platform
