/*
 * Checks formatting, wide-letter marking, device paths, variable reads and secret strings against
 * a simulated firmware that is built anew for each test. After each test the fixture also demands
 * that no pool block is still allocated.
 */
#include <gtest/gtest.h>

#include "sim/uefi/firmware.h"
#include "uefi/wide_text.h"

namespace vey {
namespace {

class UefiHelpers : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(firmware.Pool.LiveBlocks(), 0); }
  sim::Firmware firmware;
};

TEST_F(UefiHelpers, FormatsNumbersAndText) {
  EXPECT_EQ(Format(u"Boot%04x %d%% [%-4s][%3d]%c", 0x1A, -7, "ab", 12, u'!').View(), u"Boot001A -7% [ab  ][ 12]!");
  std::array<char16_t, 4> small;
  // The result is the full length of the text, 6, although the buffer has room for only three
  // letters and the terminator.
  EXPECT_EQ(FormatInto(small, u"%s", {u"longer"}), 6);
  EXPECT_EQ(Text(small.data()), u"lon");
}

// A form browser and a terminal give these letters two columns: ideographs, kana, Hangul, fullwidth forms.
TEST_F(UefiHelpers, MarksEachRunOfWideLettersForTheFormBrowser) {
  struct Case {
    Text Letters, Prepared;
    usize Columns;
  };
  // Wide letters count twice: the second case has 7 letters, 4 of them wide, so 11 columns. Its
  // prepared text ends in 4 spaces, one for each wide letter.
  const Case cases[] = {
      {u"BIOS", u"BIOS", 4},
      {u"\u65E5\u671F (\u6708)\uFF1A", u"\uFFF1\u65E5\u671F\uFFF0 (\uFFF1\u6708\uFFF0)\uFFF1\uFF1A\uFFF0    ", 11},
      {u"\u30BB\u30AD", u"\uFFF1\u30BB\u30AD\uFFF0  ", 4},
      {u"\uFF61\u00AE\u2192\u115F\u1160", u"\uFF61\u00AE\u2192\uFFF1\u115F\uFFF0\u1160 ", 6},  // halfwidth, ambiguous
      {u"\uFFF1A\uFFF0", u"A", 1},                                                             // marks of its own
  };
  for (const auto& [letters, prepared, columns] : cases) {
    EXPECT_EQ(ColumnsOf(letters), columns);
    EXPECT_EQ(PreparedForFormBrowser(letters).View(), prepared);
  }
}

TEST_F(UefiHelpers, ParsesOnlyPathsThatStayInsideTheirBytes) {
  // Bytes 2 and 3 of a node hold its length, low byte first. In the last case the end node claims
  // 8 bytes where there are 4.
  const std::pair<sim::Bytes, bool> cases[] = {
      {{1, 1, 6, 0, 0, 2, 0x7F, 0xFF, 4, 0}, true},
      {{1, 1, 6, 0, 0, 2}, false},                    // no end
      {{1, 1, 0, 0, 0x7F, 0xFF, 4, 0}, false},        // a node that never moves on
      {{1, 1, 9, 0, 0, 2, 0x7F, 0xFF, 4, 0}, false},  // the next header straddles the end
      {{0x7F, 0xFF, 8, 0}, false},
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(DevicePath::Parse(bytes).has_value(), valid);
}

TEST_F(UefiHelpers, AShortVariableIsUnreadable) {
  constexpr VariableId Id{u"Test", GlobalVariableGuid};
  firmware.Variables.Put(Id, BytesOf(u16{7}));
  EXPECT_EQ(ReadVariableAs<u16>(Id), 7);
  EXPECT_EQ(StatusOf(ReadVariableAs<u32>(Id)), Status::BadBufferSize);
}

TEST_F(UefiHelpers, ASecretIsWipedBeforeItIsFreed) {
  sim::Bytes freed;
  firmware.Pool.OnFree = [&](ByteView block) { freed = sim::ToBytes(block); };
  // The temporary dies with this statement, so OnFree has copied the block before the check. Three
  // letters and a terminator make 8 bytes.
  SecretString::CopyOf(u"abc");
  EXPECT_EQ(freed, sim::Bytes(8, 0));
}

}  // namespace
}  // namespace vey
