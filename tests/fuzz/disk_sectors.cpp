// Any bytes in the partition table, the boot sector and the volume record of a disk with a recovery partition.
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/boot_flow/lib/refresh.h"
#include "tests/dxe/boot_flow/bench.h"
#include "tests/fuzz/damage.h"

using namespace vey;
using namespace vey::test;

namespace {

constexpr usize SectorSize = 512, PartitionTable = 446;

// The partition starts at sector 1. Its first 32 KiB hold all that is read.
Bytes RecoveryDisk() {
  Bytes disk = MadeBy("truncate -s 2M image && mkntfs -F -Q -s 512 -L VEY_RECOVERY image && truncate -s 32K image");
  disk.insert(disk.begin(), SectorSize, 0);
  std::ranges::copy(BytesOf(MasterBootRecord::Partition{.Type = 7, .StartLba = 1}), &disk[PartitionTable]);
  return disk;
}

struct Run : Bench {
  explicit Run(FuzzedDataProvider input) {
    static const Bytes Sound = RecoveryDisk();
    Bytes contents = Sound;
    const bool damaged = input.remaining_bytes() > 1;
    const usize sector = input.ConsumeIntegralInRange<usize>(0, contents.size() / SectorSize - 2);
    Damage(std::span(contents).subspan(sector * SectorSize, 2 * SectorSize), input);

    Plug<LegacyBios>().Add(1, BbsDeviceType::HardDisk, 0x17, 0x10);
    Plug<PciDevice>(PciPath(0x17), PciLocation{.Device = 0x17});
    Plug<Disk>(SataPath(0), FixedMedia, contents);
    RefreshAllBootOptions();
    if (!FindOsRecoveryTarget() && !damaged) std::abort();
  }
  void TestBody() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  const Run run({data, size});
  return 0;
}
