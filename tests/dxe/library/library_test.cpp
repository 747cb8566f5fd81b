#include <gtest/gtest.h>

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/include/guids.h"
#include "sim/uefi/firmware.h"

namespace vey {
namespace {

TEST(Cmos, TheChecksumFollowsOnlyTheBytesThatItCovers) {
  sim::Firmware firmware;
  firmware.Cmos.fill(0xFF);
  WriteCmosByte(FastBootCmosFlag::Index, 1);
  EXPECT_EQ(firmware.Cmos[0x5E], 0xFF);
  WriteCmosByte(0x20, 0xFF);
  EXPECT_EQ(firmware.Cmos[0x5E] << 8 | firmware.Cmos[0x5F], 78 * 255);
}

TEST(StartFvApplication, FindsTheFileInAnotherVolumeAndHandsOverTheOptions) {
  sim::Firmware firmware;
  firmware.Images.AddFirmwareFile(SetupAppFileGuid, [](Handle, SystemTable*) { return Status::Aborted; }, 1);
  EXPECT_EQ(StartFvApplication(SetupAppFileGuid, BytesOf('2')), Status::Aborted);
  EXPECT_EQ(firmware.Images.Started.at(0).LoadOptions, sim::Bytes{'2'});
  EXPECT_EQ(StartFvApplication(DiagnosticsAppFileGuid), Status::NotFound);
  EXPECT_EQ(firmware.Pool.LiveBlocks(), 0);
}

TEST(StartFvApplication, UnloadsAnImageThatIsRefused) {
  sim::Firmware firmware;
  firmware.Images.AddFirmwareFile(SetupAppFileGuid, nullptr);
  firmware.Images.AddImage(*FindFirmwareFile(SetupAppFileGuid), nullptr, Status::SecurityViolation);
  EXPECT_EQ(StartFvApplication(SetupAppFileGuid), Status::SecurityViolation);
  EXPECT_TRUE(firmware.Images.Started.empty());
  EXPECT_EQ(HandlesWith(LoadedImageProtocol::Id).size(), 1);
}

}  // namespace
}  // namespace vey
