/*
 * Copies the SPD data of one memory module over the SMBus into the caller's image. ReadSpd reads
 * the memory type first, since that picks the list of ranges, and then fetches the ranges meant
 * for the current boot mode. SpdEeprom hides the paging and remembers which page is showing.
 */
#include "platform/pei/spd_reader.h"

#include "base/bits.h"
#include "uefi/pei_ppis.h"

namespace vey::platform {
namespace {

constexpr u32 MemoryTypeByte = 2;
constexpr u8 TypeDdr4 = 0x0C;
constexpr u8 TypeLpddr3 = 0x0F;

// A 512-byte EEPROM shows one half at a time. A write to one of two addresses turns the page of all of them.
constexpr u32 PageSize = 256;
constexpr u32 SelectPage0 = 0x36;

class SpdEeprom {
 public:
  SpdEeprom(const Smbus2Ppi& smbus, u32 address) : smbus_(smbus), address_(address) {}
  // The next SpdEeprom assumes page 0, and the page is common to the EEPROMs on the bus.
  ~SpdEeprom() { TurnTo(0); }

  std::optional<u8> Read(u32 index) {
    // Index 300 is byte 44 of page 1, which a write to 0x37 selects.
    TurnTo(index / PageSize);
    u8 value = 0;
    if (IsError(Execute(address_, index % PageSize, SmbusOperation::ReadByte, value))) return std::nullopt;
    return value;
  }

 private:
  Status Execute(u32 address, u32 command, SmbusOperation operation, u8& data) const {
    usize length = 1;
    return smbus_.Execute(&smbus_, {address}, command, operation, false, &length, &data);
  }

  void TurnTo(u32 page) {
    u8 ignored = 0;
    if (std::exchange(page_, page) != page) Execute(SelectPage0 + page, 0, SmbusOperation::WriteByte, ignored);
  }

  const Smbus2Ppi& smbus_;
  u32 address_;
  u32 page_ = 0;
};

}  // namespace

void ReadSpd(MemInitBootMode mode, u8 address, u8* spd, const SpdRange* ddr3, u32 ddr3Size, const SpdRange* ddr4,
             u32 ddr4Size, const SpdRange* lpddr3, u32 lpddr3Size) {
  const auto smbus = LocatePpi<Smbus2Ppi>();
  if (!smbus) return;
  // Drops the read/write bit: 0xA0 becomes 0x50.
  SpdEeprom eeprom(**smbus, address >> 1);
  const auto type = eeprom.Read(MemoryTypeByte);
  if (!type) return;

  // The sizes are in bytes. A type that is neither DDR4 nor LPDDR3 uses the DDR3 list.
  std::span ranges(ddr3, ddr3Size / sizeof(SpdRange));
  if (type == TypeDdr4) ranges = {ddr4, ddr4Size / sizeof(SpdRange)};
  if (type == TypeLpddr3) ranges = {lpddr3, lpddr3Size / sizeof(SpdRange)};
  for (const SpdRange& range : ranges) {
    if (!HasBit(range.Modes, std::to_underlying(mode))) continue;
    // Last is included. A byte that cannot be read becomes 0.
    for (u32 index = range.First; index <= range.Last; ++index) spd[index] = eeprom.Read(index).value_or(0);
  }
}

}  // namespace vey::platform
