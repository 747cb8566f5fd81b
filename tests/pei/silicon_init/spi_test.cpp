#include "sim/board/spi.h"

#include <numeric>

#include "sim/board/pmc.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using enum FlashRegion;

class Flash : public testing::Test {
 protected:
  // The cycles of silicon init itself are forgotten.
  void Run(const std::function<void(SpiFlashPpi*)>& code) {
    rig_.After([&] {
      chip_.Cycles.clear();
      code(&Installed<SpiFlashPpi>());
    });
  }

  std::vector<u32> TakeCycles(u32 sim::Spi::FlashCycle::* part) {
    std::vector<u32> parts;
    for (const auto& cycle : std::exchange(chip_.Cycles, {})) parts.push_back(cycle.*part);
    return parts;
  }

  Rig rig_;
  sim::Spi& chip_ = rig_.Get<sim::Spi>();
};

TEST_F(Flash, EraseWriteAndReadBackAcrossPagesWithSmisMasked) {
  constexpr u32 Sector = sim::Spi::BiosBase + 0x1000;
  for (const u32 address : {Sector - 1, Sector, Sector + 0xFFF, Sector + 0x1000}) chip_.Byte(address) = 0;
  rig_.Policy<PchGeneralPreMemConfig>().AcpiBase = 0x400;  // it moves after the PPI is installed
  std::vector<u8> written(300), read(300);
  std::iota(written.begin(), written.end(), 0);

  Run([&](SpiFlashPpi* spi) {
    u32& smiEnable = rig_.Get<sim::Pmc>().Acpi[0x30] = 0x21;
    chip_.Registers.OnWrite(0x04, [&](sim::RegisterFile::Written control) {
      EXPECT_EQ(smiEnable, 0x20);
      EXPECT_EQ(control.Bits >> 30, 0);
    });
    EXPECT_EQ(spi->Erase(spi, Bios, 0x1000, 0x1000), Status::Success);
    EXPECT_EQ(spi->Write(spi, Bios, 0x10F0, 300, written.data()), Status::Success);
    chip_.Cycles.clear();
    EXPECT_EQ(spi->Read(spi, Bios, 0x10F0, 300, read.data()), Status::Success);
    EXPECT_EQ(smiEnable, 0x21);
  });
  EXPECT_EQ(read, written);
  EXPECT_THAT(TakeCycles(&sim::Spi::FlashCycle::Length), ElementsAre(16, 64, 64, 64, 64, 24, 4));
  EXPECT_THAT((std::array{chip_.Byte(Sector - 1), chip_.Byte(Sector), chip_.Byte(Sector + 0xF1),
                          chip_.Byte(Sector + 0xFFF), chip_.Byte(Sector + 0x1000)}),
              ElementsAre(0, 0xFF, 1, 0xFF, 0));
  EXPECT_EQ(chip_.Function.Config[0xDC], 0x08);
}

TEST_F(Flash, BlockErasesAreUsedWhereTheComponentHasThem) {
  const auto typesOfErase = [&](SpiFlashPpi* spi, u32 address, u32 length) {
    EXPECT_EQ(spi->Erase(spi, WholeFlash, address, length), Status::Success);
    return TakeCycles(&sim::Spi::FlashCycle::Type);
  };
  Run([&](SpiFlashPpi* spi) {
    EXPECT_THAT(typesOfErase(spi, 0x40F000, 0x21000), ElementsAre(3, 4, 4));
    EXPECT_EQ(typesOfErase(spi, 0x400000, 0x11000), std::vector<u32>(17, 3));
  });

  chip_.FitTwoComponents();
  Run([&](SpiFlashPpi* spi) {
    std::vector<u32> expected(16, 3);
    expected.push_back(4);
    EXPECT_EQ(typesOfErase(spi, 0x3F0000, 0x20000), expected);

    std::array<u8, 4> bytes{};
    EXPECT_EQ(spi->ReadJedecId(spi, 1, 3, bytes.data()), Status::Success);
    EXPECT_EQ(bytes[2], 0x17);
    EXPECT_EQ(spi->ReadSfdp(spi, 1, 0, 4, bytes.data()), Status::Success);
    EXPECT_THAT(bytes, ElementsAre('S', 'F', 'D', 'P'));
    EXPECT_EQ(spi->ReadSfdp(spi, 1, 0xFFC00000, 4, bytes.data()), Status::InvalidParameter);
  });
}

TEST_F(Flash, ARequestOutOfBoundsOrNotAllowedStartsNoCycle) {
  chip_.Registers.Define(0x64, {.Default = 0x00010005});  // region 4 ends before it starts
  Run([&](SpiFlashPpi* spi) {
    std::array<u8, 80> buffer{};
    for (const Status status : {
             spi->Write(spi, Bios, 0x5FFFFF, 2, buffer.data()),
             spi->Write(spi, Bios, 0xFFFFFFF0, 0x20, buffer.data()),
             spi->Erase(spi, Bios, 0xFFFFF000, 0x2000),
             spi->Erase(spi, Bios, 0x800, 0x1000),
             spi->Erase(spi, Bios, 0, 0x800),
             spi->Read(spi, FlashRegion{7}, 0, 1, buffer.data()),
             spi->ReadJedecId(spi, 1, 3, buffer.data()),
             spi->ReadJedecId(spi, 0, 65, buffer.data()),
             spi->ReadStatus(spi, 65, buffer.data()),
             spi->ReadCpuSoftStrap(spi, 11, 2, buffer.data()),
             spi->ReadPchSoftStrap(spi, 0xFFFFFFFF, 2, buffer.data()),
         }) {
      EXPECT_EQ(status, Status::InvalidParameter);
    }
    EXPECT_EQ(spi->Erase(spi, FlashRegion{3}, 0, 0x1000), Status::DeviceError);
    EXPECT_EQ(spi->Erase(spi, FlashRegion{4}, 0, 0x1000), Status::DeviceError);

    chip_.Function.Config[0xDC] = 0x29;
    EXPECT_EQ(spi->Erase(spi, Bios, 0, 0x1000), Status::AccessDenied);
    EXPECT_EQ(chip_.Function.Config[0xDC], 0x29);
    chip_.Registers[0x04] = 0x800;
    EXPECT_EQ(spi->WriteStatus(spi, 1, buffer.data()), Status::AccessDenied);
  });
  EXPECT_THAT(chip_.Cycles, IsEmpty());
}

TEST_F(Flash, StrapsAndStatusRegister) {
  chip_.Byte(sim::Spi::PchStraps + 0x107) = 0x5A;
  Run([&](SpiFlashPpi* spi) {
    u16 value = 0;
    EXPECT_EQ(spi->ReadPchSoftStrap(spi, 0, 0, &value), Status::Success);
    EXPECT_EQ(value, 0x108);
    EXPECT_EQ(spi->ReadPchSoftStrap(spi, 0x106, 2, &value), Status::Success);
    EXPECT_EQ(value, 0x5A00);

    u8 status = 0x1C;
    spi->WriteStatus(spi, 1, &status);
    status = 0;
    spi->ReadStatus(spi, 1, &status);
    EXPECT_EQ(status, 0x1C);
  });
}

TEST_F(Flash, AFailedOrEndlessCycleIsADeviceError) {
  Run([&](SpiFlashPpi* spi) {
    rig_.ForceBits(SpiBase + 0x04, 2, 2);
    EXPECT_EQ(spi->Erase(spi, Bios, 0, 0x2000), Status::DeviceError);
    EXPECT_EQ(chip_.Cycles.size(), 1);

    // A fast PM timer, that wraps all the time, keeps the six seconds short.
    rig_.ForceBits(SpiBase + 0x04, 0x20, 0x20);
    rig_.Board.Observers.emplace_back([ticks = 0u](sim::Cycle& cycle) mutable {
      if (cycle.Address == 0x1808) cycle.Value = (ticks += 0x654321) & 0xFFFFFF;
    });
    EXPECT_EQ(spi->Erase(spi, Bios, 0, 0x1000), Status::DeviceError);
  });
  EXPECT_EQ(chip_.Function.Config[0xDC], 0x08);
}

}  // namespace
}  // namespace vey::test
