#include "pei/memory_init/spd/dimm_decoder.h"

#include "pei/memory_init/spd/spd.h"

namespace vey::mem {
namespace {

using namespace ModuleTypes;

constexpr SpdBits ModuleType{Spd::ModuleTypeByte, Field<3, 0>{}};
constexpr SpdBits Density{4, Field<3, 0>{}};
constexpr SpdBits ColumnCode{5, Field<2, 0>{}};
constexpr SpdBits RowCode{5, Field<5, 3>{}};
constexpr SpdField DeviceWidthCode{7, 12, Field<2, 0>{}};
constexpr SpdField RanksLessOne{7, 12, Field<5, 3>{}};
constexpr SpdField BusWidthCode{8, 13, Field<2, 0>{}};
constexpr SpdField BusExtensionCode{8, 13, Field<4, 3>{}};
constexpr SpdField MaxActivateCount{41, 7, Field<3, 0>{}};
constexpr SpdField RawCard{62, 130, Field<4, 0>{}};
constexpr SpdField RawCardRevision{62, 130, Field<6, 5>{}};
constexpr SpdField RawCardExtension{62, 130, Bit<7>{}};
constexpr SpdField OddRankMirrored{63, 131, Bit<0>{}};

namespace ddr3 {
constexpr SpdBits BankCode{4, Field<6, 4>{}};
constexpr SpdBits ThreeQuarterDensity{4, Bit<7>{}};
constexpr SpdBits Operable1350Mv{6, Bit<1>{}};
constexpr SpdBits ExtendedTemperature{31, Bit<0>{}};
constexpr SpdBits DoubleRefresh{31, Bit<1>{}};
constexpr SpdBits AutoSelfRefresh{31, Bit<2>{}};
constexpr SpdBits OnDieSensor{31, Bit<3>{}};
constexpr SpdBits PartialArraySelfRefresh{31, Bit<7>{}};
}  // namespace ddr3

namespace ddr4 {
constexpr SpdBits BankCode{4, Field<5, 4>{}};
constexpr SpdBits BankGroupCode{4, Field<7, 6>{}};
constexpr SpdBits ThermalSensor{14, Bit<7>{}};
}  // namespace ddr4

constexpr u16 XmpMark = 0x4A0C;
constexpr SpdField XmpHeader{176, 384};
constexpr SpdField XmpProfiles{178, 386, Field<1, 0>{}};
constexpr SpdField XmpRevision{179, 387};

DdrTechnology TechnologyOf(const Spd& spd) {
  switch (spd.MemoryType()) {
    case SpdMemoryType::Ddr3: return DdrTechnology::Ddr3;
    case SpdMemoryType::Ddr4: return DdrTechnology::Ddr4;
    case SpdMemoryType::Lpddr3:
    case SpdMemoryType::Lpddr3InDdr3Layout: return DdrTechnology::Lpddr3;
    default: return DdrTechnology::Unknown;
  }
}

bool IsKnownModule(const Spd& spd) {
  switch (spd.Get(ModuleType)) {
    case Unbuffered:
    case SoDimm:
    case Ddr3EccSoDimm:
    case Ddr4EccSoDimm: return TechnologyOf(spd) != DdrTechnology::Unknown;
    case LpDimm:
    case SolderedDown: return spd.MemoryType() == SpdMemoryType::Lpddr3;
    default: return false;
  }
}

void DecodeXmpHeader(const Spd& spd, DimmOutput& dimm) {
  if (dimm.DdrType == DdrTechnology::Lpddr3 || spd.Word(spd.PlaceOf(XmpHeader)) != XmpMark) return;
  const u8 revision = spd.Get(XmpRevision);
  const bool known = dimm.DdrType == DdrTechnology::Ddr3 ? revision == 0x12 || revision == 0x13 : revision == 0x20;
  if (known) dimm.XmpRevision = revision;
  dimm.XmpProfiles = spd.Get(XmpProfiles);
}

bool DecodeType(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  dimm.DdrType = TechnologyOf(spd);
  dimm.ModuleType = spd.Get(ModuleType);
  if (dimm.DdrType == DdrTechnology::Ddr3 && !spd.Get(ddr3::Operable1350Mv)) return false;
  if (dimm.ModuleType == Ddr3EccSoDimm && dimm.DdrType != DdrTechnology::Ddr3) return false;
  if (dimm.ModuleType == Ddr4EccSoDimm && dimm.DdrType != DdrTechnology::Ddr4) return false;
  DecodeXmpHeader(spd, dimm);
  return true;
}

bool DecodeDeviceWidth(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  dimm.DeviceWidthCode = spd.Get(DeviceWidthCode);
  if (dimm.DeviceWidthCode > 3) return false;
  dimm.DeviceWidth = 4 << dimm.DeviceWidthCode;
  return true;
}

bool DecodeBusWidth(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  if (8 << spd.Get(BusWidthCode) != 64) return false;
  dimm.BusWidth = 64;
  return true;
}

bool DecodeRanks(MemInitContext& context, const Spd& spd, DimmOutput& dimm) {
  dimm.Ranks = context.Config().Flags.SingleRank ? 1 : spd.Get(RanksLessOne) + 1;
  return dimm.Ranks <= RanksPerDimm;
}

bool DecodeBanks(MemInitContext& context, const Spd& spd, DimmOutput& dimm) {
  dimm.DensityCode = spd.Get(Density);
  if (spd.HasDdr3Layout()) {
    if (dimm.DdrType == DdrTechnology::Lpddr3) context.Outputs.SpdDensityFlag = spd.Get(ddr3::ThreeQuarterDensity);
    if (spd.Get(ddr3::BankCode) != 0) return false;
    dimm.Banks = 8;
    dimm.BankGroups = 1;
    return true;
  }
  if (spd.Get(ddr4::BankCode) > 1) return false;
  dimm.Banks = 4 << spd.Get(ddr4::BankCode);
  dimm.BankGroups = 1 << spd.Get(ddr4::BankGroupCode);
  return dimm.DdrType != DdrTechnology::Ddr4 || dimm.BankGroups > 1;
}

bool DecodeSize(MemInitContext& context, const Spd&, DimmOutput& dimm) {
  constexpr u8 Density8Gbit = 5;
  dimm.SizeMb = 0;
  if (dimm.DensityCode >= SdramDensityTable.size()) return false;
  if (context.Outputs.SpdDensityFlag && dimm.DensityCode != Density8Gbit) return false;
  const u32 sizeMb = dimm.BusWidth * SdramDensityTable[dimm.DensityCode] / dimm.DeviceWidth * dimm.Ranks;
  if (sizeMb < MinDimmSizeMb || sizeMb > MaxDimmSizeMb) return false;
  dimm.SizeMb = sizeMb;
  return true;
}

bool DecodeRows(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  if (spd.Get(RowCode) > 5) return false;
  dimm.Rows = 4096 << spd.Get(RowCode);
  return true;
}

bool DecodeColumns(MemInitContext& context, const Spd& spd, DimmOutput& dimm) {
  const u32 columns = 512 << spd.Get(ColumnCode);
  if (columns < 1024 || columns > (context.Inputs.MobileCpu ? 4096 : 2048)) return false;
  dimm.Columns = columns;
  return true;
}

// The wiring maps of an LPDDR3 board have no ninth lane.
bool DecodeEcc(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  dimm.EccCapable = spd.Get(BusExtensionCode) == 1 && dimm.DdrType != DdrTechnology::Lpddr3;
  return true;
}

bool DecodeMirroring(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  dimm.Mirrored = spd.MemoryType() != SpdMemoryType::Lpddr3 && spd.Get(OddRankMirrored);
  return true;
}

bool DecodeThermal(MemInitContext& context, const Spd& spd, DimmOutput& dimm) {
  const MemoryFlags flags = context.Config().Flags;
  if (spd.HasDdr3Layout()) {
    dimm.Pasr = spd.Get(ddr3::PartialArraySelfRefresh);
    dimm.Odts = spd.Get(ddr3::OnDieSensor);
    dimm.Asr = flags.AutoSelfRefresh && spd.Get(ddr3::AutoSelfRefresh);
    dimm.Refresh2x = spd.Get(ddr3::DoubleRefresh);
    dimm.ExtendedTemp = spd.Get(ddr3::ExtendedTemperature);
  } else {
    dimm.Odts = dimm.DdrType == DdrTechnology::Lpddr3 && spd.Get(ddr4::ThermalSensor);
  }
  dimm.Srt = !dimm.Asr && dimm.ExtendedTemp && flags.ExtendedTemperature;
  return true;
}

// The SPD counts down from 700K activates; our code is the count in 100K, so that the smallest is the weakest DIMM.
bool DecodeMaxActivate(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  constexpr u8 Untested = 0;
  const u8 code = spd.Get(MaxActivateCount);
  if (code > 6 && code != UnlimitedActivates) return false;
  dimm.MaxActivateCode = code == Untested || code == UnlimitedActivates ? code : 8 - code;
  return true;
}

bool DecodeRawCard(MemInitContext&, const Spd& spd, DimmOutput& dimm) {
  dimm.RawCard = spd.Get(RawCardExtension) << RawCard.Bits.Width | spd.Get(RawCard);
  dimm.RawCardRevision = spd.Get(RawCardRevision);
  return true;
}

// Each may rest on those before it. False refuses the module.
constexpr std::array SpdDecodeTable = {
    DecodeType,    DecodeDeviceWidth, DecodeBusWidth,  DecodeRanks,   DecodeBanks,       DecodeSize,    DecodeRows,
    DecodeColumns, DecodeEcc,         DecodeMirroring, DecodeThermal, DecodeMaxActivate, DecodeRawCard,
};

}  // namespace

MemInitStatus DecodeDimmSpd(MemInitContext& context, u8 channel, u8 dimm) {
  const Spd spd(context, channel, dimm);
  DimmOutput& output = context.Dimm(channel, dimm);

  output.Status = Presence::Unsupported;
  if (!IsKnownModule(spd))
    return spd.Get(ModuleType) == Registered ? MemStatusUnsupportedModule : MemStatusNoUsableDimm;

  output.Status = Presence::Disabled;
  for (const auto decode : SpdDecodeTable) {
    if (!decode(context, spd, output)) return MemStatusNoUsableDimm;
  }

  output.SpdIdentityCrc = spd.CalcSpdIdentityCrc();
  if (context.Inputs.Channels[channel].Dimms[dimm].Status == SlotStatus::Enabled) output.Status = Presence::Present;
  return MemStatusSuccess;
}

}  // namespace vey::mem
