#include "pei/silicon_init/hsio/chipset_init.h"

#include "base/bits.h"
#include "pei/include/address_map.h"
#include "pei/include/pch_config.h"
#include "pei/include/sa_config.h"
#include "pei/include/silicon_hobs.h"
#include "pei/silicon_init/me/messages.h"

namespace vey {
namespace {

using Rows = std::initializer_list<HsioTableEntry>;

constexpr HsioTableEntry Row(u8 port, u16 offset, u32 value, u8 owner = 0) {
  return {.Port = port, .Value = value, .Offset = offset, .Owner = LaneOwner{owner}};
}

#include CHIPSET_INIT_ROWS

constexpr struct Table {
  PchStepping First;
  PchStepping Last;
  u16 Version;
  std::span<const HsioTableEntry> Entries;
} Tables[] = {
    {PchStepping::H10, PchStepping::H20, 0xEFD0, EarlyHRows},
    {PchStepping::H30, PchStepping::H31, 0xC602, LateHRows},
    {PchStepping::Lp10, PchStepping::Lp11, 0x954D, EarlyLpRows},
    {PchStepping::Lp20, PchStepping::Lp21, 0x1AEC, LateLpRows},
    {PchStepping::SecondH00, PchStepping::SecondH00, 0x2D00, SecondHRows},
};

// A stepping belongs to one generation only.
const Table* SelectTable() {
  const PchStepping stepping = QueryPchStepping();
  for (const Table& table : Tables) {
    if (stepping >= table.First && stepping <= table.Last) return &table;
  }
  return nullptr;
}

constexpr bool IsPerLane(const HsioTableEntry& row) {
  constexpr Field<15, 14> Space;
  constexpr Field<13, 9> Target;
  return Space.Get(row.Offset) == 0b10 && Target.Get(row.Offset) != 0;
}

void ApplySecondGenerationFix() {
  constexpr u8 Phy = 0xA8;
  SidebandRead(Phy, 0x38, sizeof(u32));
  SidebandWrite(Phy, 0x8238, sizeof(u32), 0x7A);
}

// These are the lanes of an H PCH that neither a root port nor SATA can have.
void FixLanes14To17() {
  struct LaneState : Register<0x000> {};
  constexpr Bit<31> StateBit;
  constexpr Bit<29> InverseBit;
  for (const u8 number : {14, 15, 16, 17}) {
    if (const auto lane = GetHsioLaneInfo(number)) {
      UpdateAndReadBack(*lane, 0x13C, InverseBit(!StateBit.IsSet(lane->Read<LaneState>())));
    }
  }
}

bool NeedsPcieLaneFix() {
  constexpr u16 LpcDeviceIds[] = {0xA152, 0xA153, 0xA154, 0xA156, 0x9D4B, 0x9D4E, 0x9D50};
  return std::ranges::count(LpcDeviceIds, LpcPci.Read<PciDeviceId>()) != 0 ||
         QueryPchGeneration() == PchGeneration::Second;
}

void FixPcieLanes() {
  constexpr u8 LaneNumbers = 35;
  for (const u8 number : Indexes(LaneNumbers)) {
    if (GetLaneOwner(number) != LaneOwner::Pcie) continue;
    const SidebandBlock lane = *GetHsioLaneInfo(number);
    UpdateAndReadBack(lane, 0x04, Field<15, 14>{}(0b11));
    UpdateAndReadBack(lane, 0xDC, Bit<25>{}(true));
  }
}

}  // namespace

Status CheckChipsetInitVersion() {
  if (GetBootMode() == PiBootMode::S3Resume) return Status::Success;
  const Table* table = SelectTable();
  if (table == nullptr) return Status::Unsupported;
  const auto policy = LocatePpi<SiliconPolicyPpi>();
  if (!policy) return Status::Unsupported;
  const auto* config = FindConfigBlock<ChipsetInitConfig>(**policy);
  if (config == nullptr || !config->CompareWithMe) return Status::Success;

  auto* hob = FindHobData<ChipsetInitVersionHob>();
  if (hob == nullptr) {
    // Only a clear answer of another version keeps the lanes from being programmed.
    u16 meVersion = 0;
    const Status query = MeQueryStatusWord(meVersion);
    if (IsError(query)) return Status::Success;
    hob = CreateHobData<ChipsetInitVersionHob>();
    if (hob == nullptr) return Status::Aborted;
    *hob = {.Revision = 1, .MeVersion = meVersion, .TableVersion = table->Version};
    if (query != Status::Success) return Status::Success;
  }
  if (hob->MeVersion == table->Version) return Status::Success;

  // Without their settings the DMI lanes can be trusted at the lowest speed only.
  if (auto* pcie = FindConfigBlock<SaPcieConfig>(**policy)) pcie->Flags.DmiMaxSpeed = 1;
  return Status::Unsupported;
}

void HsioWriteTable(std::span<const HsioTableEntry> rows) {
  const PchSeries series = QueryPchSeries();
  const LaneOwnerRegisters owners = ReadLaneOwnerRegisters(series);
  for (const HsioTableEntry& row : rows) {
    if (IsPerLane(row) && IsError(CheckLaneOwnership(row.Port, row.Owner, series, owners))) continue;
    SidebandWrite(row.Port, row.Offset, sizeof(u32), row.Value);
  }
}

void HsioProgramLanes() {
  const Table* table = SelectTable();
  HsioWriteTable(table != nullptr ? table->Entries : std::span<const HsioTableEntry>{});
  if (QueryPchGeneration() == PchGeneration::Second) ApplySecondGenerationFix();
  if (QueryPchSeries() == PchSeries::H) FixLanes14To17();
  if (NeedsPcieLaneFix()) FixPcieLanes();
}

}  // namespace vey
