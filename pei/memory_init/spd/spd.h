// A view of a DIMM's SPD image. There are two layouts: that of DDR3 and that of DDR4. LPDDR3 comes in both.
#pragma once

#include "base/crc.h"
#include "base/field.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

enum class SpdMemoryType : u8 { Ddr3 = 0x0B, Ddr4 = 0x0C, Lpddr3 = 0x0F, Lpddr3InDdr3Layout = 0xF1 };

// Some bits of a byte.
struct SpdBits {
  u16 Byte;
  BitRange<> Bits = Field<7, 0>{};
};

// The same bits in both layouts, of a byte that each has in its own place.
struct SpdField {
  u16 Ddr3Byte;
  u16 Ddr4Byte;
  BitRange<> Bits = Field<7, 0>{};
};

class Spd {
 public:
  static constexpr u16 MemoryTypeByte = 2;
  static constexpr u16 ModuleTypeByte = 3;
  static constexpr SpdField BusWidthByte{8, 13};
  // The maker's id, then place and date of manufacture, serial number and part number.
  static constexpr SpdField ModuleMaker{117, 320};
  static constexpr SpdField ManufactureDate{120, 323};  // year, then week, in BCD
  static constexpr SpdField DramMaker{148, 350};

  Spd(const MemInitContext& context, u8 channel, u8 dimm) : bytes_(context.Inputs.Channels[channel].Dimms[dimm].Spd) {}

  SpdMemoryType MemoryType() const { return static_cast<SpdMemoryType>(bytes_[MemoryTypeByte]); }
  bool HasDdr3Layout() const {
    return MemoryType() == SpdMemoryType::Ddr3 || MemoryType() == SpdMemoryType::Lpddr3InDdr3Layout;
  }
  bool HasDdr4Layout() const { return MemoryType() == SpdMemoryType::Ddr4 || MemoryType() == SpdMemoryType::Lpddr3; }

  u16 PlaceOf(SpdField field) const { return HasDdr3Layout() ? field.Ddr3Byte : field.Ddr4Byte; }

  u8 operator[](u16 byte) const { return bytes_[byte]; }
  u8 Get(SpdBits field) const { return field.Bits.Get(bytes_[field.Byte]); }
  u8 Get(SpdField field) const { return field.Bits.Get(bytes_[PlaceOf(field)]); }
  u16 Word(u16 byte) const { return bytes_[byte] | bytes_[byte + 1] << 8; }

  // A JEDEC code: the maker in the high byte, its bank in the low one.
  u16 Maker(SpdField field) const { return Word(PlaceOf(field)); }
  bool IsMadeBy(u16 maker) const { return Maker(ModuleMaker) == maker || Maker(DramMaker) == maker; }
  // 0x1545 is the 45th week of 2015.
  u16 DateOfManufacture() const { return bytes_[PlaceOf(ManufactureDate)] << 8 | bytes_[PlaceOf(ManufactureDate) + 1]; }

  // What tells one module from another: from the maker's id to the serial number. Empty for an empty slot.
  ByteView GetSpdIdentityBytes() const {
    const usize length = HasDdr3Layout() ? 11 : HasDdr4Layout() ? 9 : 0;
    return ByteView(bytes_).subspan(PlaceOf(ModuleMaker), length);
  }
  u16 CalcSpdIdentityCrc() const { return Crc16(GetSpdIdentityBytes()); }

 private:
  const SpdImage& bytes_;
};

}  // namespace vey::mem
