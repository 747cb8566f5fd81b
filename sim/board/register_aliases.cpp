/*
 * Installs hooks on the memory controller's registers so that a write to an alias is copied to a
 * group of real registers, and a read shows the first of them. The constructor registers every
 * alias up front, one dword at a time, and the hooks do the rest. They use the device's own view,
 * so hooks and traits of the targets do not come into play.
 */
#include "sim/board/register_aliases.h"

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr unsigned Channels = 2;
constexpr unsigned Lanes = 9;
constexpr u32 GroupStride = 0x100;  // from one channel to the next, and from one lane's block to the next

constexpr u32 LaneBlockSize = 0x90;
constexpr u32 LanesOfChannel = 0x3000;
constexpr u32 LanesOfBothChannels = 0x3600;

constexpr u32 ChannelBlock = 0x4000;
constexpr u32 ChannelBlockSize = 0x400;
constexpr u32 BothChannelBlocks = 0x4C00;

struct GroupAlias {
  u32 Alias, First, Second;
};
constexpr GroupAlias GroupAliases[] = {
    {0x3204, 0x1404, 0x1A04},                                                      // the two command groups
    {0x3208, 0x1408, 0x1A08}, {0x320C, 0x140C, 0x1A0C}, {0x3414, 0x1C14, 0x1214},  // the two control groups
    {0x3418, 0x1C18, 0x1218},
};
constexpr GroupAlias BothClockPis = {0x390C, 0x180C, 0x190C};

}  // namespace

RegisterAliases::RegisterAliases(Board& board) : registers_(board.Get<HostBridge>().MchBar) {
  for (u32 offset = 0; offset < LaneBlockSize; offset += 4) AddLaneAliases(offset);
  for (u32 offset = 0; offset < ChannelBlockSize; offset += 4) {
    // Offset 0x4C00 reaches 0x4000 and 0x4400.
    Add(BothChannelBlocks + offset, {ChannelBlock + offset, ChannelBlock + ChannelBlockSize + offset});
  }
  // The table lists channel 0; the second pass adds 0x100 throughout, so 0x3304 reaches 0x1504 and
  // 0x1B04.
  for (const u32 shift : {0u, GroupStride}) {
    for (const auto& [alias, first, second] : GroupAliases) Add(alias + shift, {first + shift, second + shift});
  }
  Add(BothClockPis.Alias, {BothClockPis.First, BothClockPis.Second});
}

void RegisterAliases::AddLaneAliases(u32 offset) {
  std::vector<u32> all;
  for (unsigned channel = 0; channel < Channels; ++channel) {
    std::vector<u32> lanes;
    // The channels' lane blocks alternate: lane 3 of channel 1 is at (2 * 3 + 1) * 0x100 = 0x700.
    for (unsigned lane = 0; lane < Lanes; ++lane) lanes.push_back((Channels * lane + channel) * GroupStride + offset);
    all.insert(all.end(), lanes.begin(), lanes.end());
    Add(LanesOfChannel + channel * GroupStride + offset, std::move(lanes));
  }
  Add(LanesOfBothChannels + offset, std::move(all));
}

void RegisterAliases::Add(u32 alias, std::vector<u32> targets) {
  // The hooks capture this, so the object must stay where it was built.
  registers_.OnRead(alias, [this, alias, first = targets.front()] { registers_[alias] = registers_[first]; });
  registers_.OnWrite(alias, [this, targets = std::move(targets)](RegisterFile::Written written) {
    // Merges just the bytes that were on the bus. A byte write of 0x5A at alias + 1 has Mask
    // 0xFF00 and leaves each target's other three bytes as they differ.
    for (const u32 target : targets) registers_[target] = (registers_[target] & ~written.Mask) | written.Bits;
  });
}

}  // namespace sim
