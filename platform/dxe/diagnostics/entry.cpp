// The reference platform's diagnostics: a short test of memory, and a read from every disk.
#include "dxe/boot_flow/lib/descriptions.h"
#include "platform/dxe/platform_text.h"
#include "platform/dxe/report.h"
#include "uefi/block_io.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

PoolString Verdict(bool passed) { return Say(passed ? Says::Passed : Says::Failed); }

bool MemoryHoldsAddresses() {
  const auto words = PoolArray<usize>::Allocate(MiB / sizeof(usize));
  if (!words) return false;
  for (volatile usize& word : *words) word = reinterpret_cast<usize>(&word);
  return std::ranges::all_of(*words, [](volatile usize& word) { return word == reinterpret_cast<usize>(&word); });
}

}  // namespace

extern "C" Status DiagnosticsAppEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  Report report;
  report.Add(Say(Says::MemoryTest).View(), Verdict(MemoryHoldsAddresses()).Get());
  for (Handle device : HandlesWith(BlockIoProtocol::Id)) {
    BlockIoProtocol& disk = *ProtocolOf<BlockIoProtocol>(device);
    const auto name = DescribeBlockDevice(device);
    if (!name || disk.Media->LogicalPartition || !disk.Media->Present) continue;
    report.Add(u"%s: %s", *name, Verdict(ReadBlocks(disk, 0) && ReadBlocks(disk, disk.Media->LastBlock)).Get());
  }
  report.Show(Say(Says::TestResults).Get());
  return Status::Success;
}

}  // namespace vey::platform
