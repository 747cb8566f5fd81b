#include <gtest/gtest.h>

#include "base/crc.h"
#include "base/field.h"
#include "uefi/guid.h"

namespace vey {
namespace {

TEST(Field, CutsValuesToItsWidthAndLeavesItsNeighbours) {
  constexpr Field<11, 6> Offset;
  constexpr Bit<31> Enable;
  constexpr Field<58, 56> Rank;
  constexpr FieldArray<6, 0, 8> RoundTrip;

  EXPECT_EQ(u32{Offset(-3) | Enable(true)}, 0x80000F40);
  EXPECT_EQ(Offset.GetSigned(0x80000F40), -3);
  EXPECT_EQ(With(0xFFFFFFFFu, Offset(0x41) | Enable(false)), 0x7FFFF07F);
  EXPECT_EQ(With(~u64{0}, Offset(0)), 0xFFFFFFFFFFFFF03F);
  EXPECT_EQ(u64{Rank(5) | Offset(1)}, 0x0500000000000040);
  EXPECT_EQ(With(0x11223344u, RoundTrip[2](0xFF)), 0x117F3344);
}

TEST(Bytes, NothingIsReadOrWrittenPastTheEnd) {
  constexpr u8 Data[] = {1, 2, 3, 4, 5};
  ByteReader reader(Data);
  EXPECT_EQ(reader.Read<u32>(), 0x04030201);
  EXPECT_EQ(reader.Read<u16>(), std::nullopt);
  EXPECT_EQ(reader.Read<u8>(), 5);
  EXPECT_FALSE(Slice(Data, 2, ~usize{0}));

  std::array<u8, 3> buffer{};
  ByteWriter writer(buffer);
  writer.Write(u16{0x0201});
  writer.Write(u16{0x0403});
  EXPECT_TRUE(writer.Overflowed());
  EXPECT_EQ(buffer, (std::array<u8, 3>{1, 2, 0}));
}

TEST(Crc, GivesThePublishedCheckValues) {
  const ByteView digits = ElementBytes(std::string_view("123456789"));
  EXPECT_EQ(Crc32(digits), 0xCBF43926);
  EXPECT_EQ(Crc16(digits), 0x31C3);
}

TEST(Guid, LiesInMemoryAsUefiHasIt) {
  constexpr Guid Id = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"_guid;
  constexpr u8 Expected[] = {0x61, 0xDF, 0xE4, 0x8B, 0xCA, 0x93, 0xD2, 0x11, 0xAA, 0x0D, 0, 0xE0, 0x98, 3, 0x2B, 0x8C};
  EXPECT_TRUE(std::ranges::equal(BytesOf(Id), Expected));
}

}  // namespace
}  // namespace vey
