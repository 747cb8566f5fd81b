/*
 * Turns the board settings into the silicon policy and publishes it as a PPI. PolicyModule
 * allocates one record for descriptor, table and blocks, appends the blocks one behind the other
 * while it keeps the table's size and count in step, and then sets the pointers to saved data in
 * the copies. The PPI is installed last, so that whoever it wakes finds a finished table.
 */
#include "platform/pei/policy.h"

#include "platform/pei/core.h"
#include "platform/pei/memory_services.h"

namespace vey::platform {
namespace {

// Blocks must directly follow Table, because the size in the table's header counts both as one run
// of bytes. It has room for the full set, with nothing omitted.
struct PolicyRecord {
  PpiDescriptor Descriptor;
  SiliconPolicyPpi Table;
  std::array<u8, sizeof(PolicyBlocks) + sizeof(MemoryHostCallsConfig)> Blocks;
};

MemoryHostCallsConfig HostCallsBlock(const Settings& settings) {
  return {
      .Calls = MemoryServices,
      .SpdDataPtr = &settings.SolderedSpd,
      .DqByteMapPtr = &settings.CaByteMaps,
      .DqsMapPtr = &settings.DqsMaps,
      .CompDataPtr = &settings.Comp,
      .PeiMemorySize = settings.PeiMemorySize,
      .Flags = {.FastOnWarm = settings.FastOnWarm},
  };
}

void PointAtSavedData(ConfigBlockTable& table, const Settings& settings) {
  if (auto* block = FindConfigBlock<HostBridgePreMemConfig>(table); block != nullptr && settings.HasSavedTraining) {
    block->SavedData = Pointer32<const MemInitSaveData>::To(&settings.SavedTraining);
  }
  if (auto* block = FindConfigBlock<SaPcieConfig>(table); block != nullptr && settings.HasSavedEqualization) {
    block->SavedEqualization = Pointer32<const PegEqualizationHob>::To(&settings.SavedEqualization);
  }
}

}  // namespace

Status PolicyModule(void*, const PeiServices**) {
  Core& core = Core::Get();
  const Settings& settings = core.Settings();
  auto& [descriptor, table, blocks] = *new (core.Allocate(sizeof(PolicyRecord))) PolicyRecord{};

  table.Header.Size = sizeof(ConfigBlockTable);
  ByteWriter writer(blocks);
  const auto append = [&]<typename Block>(Block block) {
    // An omitted block adds neither to the size nor to the count, so it leaves no gap.
    if (Block::Id == settings.OmittedBlock) return;
    block.Header = {.Size = sizeof(Block), .Id = Block::Id, .Revision = 1};
    writer.Write(block);
    table.Header.Size += sizeof(Block);
    ++table.BlockCount;
  };
  settings.Policy.ForEach(append);
  append(HostCallsBlock(settings));
  PointAtSavedData(table, settings);

  core.Outcome().Policy = Pointer32<ConfigBlockTable>::To(&table);
  descriptor = DescribePpi(&table);
  return InstallPpi(descriptor);
}

}  // namespace vey::platform
