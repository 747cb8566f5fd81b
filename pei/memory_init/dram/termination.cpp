#include "pei/memory_init/dram/termination.h"

#include <algorithm>

#include "pei/memory_init/dram/impedance_fields.h"

namespace vey::mem {
namespace {

// A channel's DIMMs by their number of ranks, slot 0 first.
enum Population : u8 { Single, Dual, SingleSingle, SingleDual, DualSingle, DualDual, PopulationCount };

struct OdtRow {
  bool Ddr4;
  u8 BoardTypes;  // a bit for each, like Slots
  u8 Slots;
  std::array<DimmOdt, PopulationCount> ByPopulation;  // there is no entry where RttWr is 0
};

constexpr u8 Types(auto... boardTypes) { return (BitAt(boardTypes) | ...); }
constexpr u8 Slot0 = 0b01;
constexpr u8 Slot1 = 0b10;

constexpr OdtRow OdtTable[] = {
    {true, Types(0, 5), Slot0, {{{120, 0, 0}, {120, 0, 0}}}},
    {true, Types(2), Slot0, {{{80, 0, 240}, {80, 0, 240}}}},
    {true,
     Types(1, 7),
     Slot0,
     {{{80, 0, 240}, {80, 0, 240}, {240, 48, 0}, {240, 40, 240}, {240, 48, 120}, {240, 60, 120}}}},
    {true,
     Types(1, 7),
     Slot1,
     {{{80, 0, 240}, {80, 0, 240}, {240, 48, 0}, {240, 48, 240}, {240, 40, 120}, {240, 60, 120}}}},
    {false, Types(0, 2, 5, 6), Slot0, {{{120, 0}, {120, 0}}}},
    {false, Types(1, 7), Slot0 | Slot1, {{{60, 0}, {60, 0}, {60, 30}, {60, 30}, {60, 30}, {60, 30}}}},
    {false, Types(3), Slot0 | Slot1, {{{60, 60}, {60, 60}, {60, 40}, {60, 40}, {60, 40}, {60, 40}}}},
};

Population PopulationOf(const ChannelOutput& channel, u8 dimm) {
  const auto ranks = [&](u8 slot) { return channel.Dimms[slot].Ranks; };
  const auto isFitted = [&](u8 slot) { return ranks(slot) == 1 || ranks(slot) == 2; };
  if (channel.PresentDimms == 1 && isFitted(dimm)) return ranks(dimm) == 1 ? Single : Dual;
  if (channel.PresentDimms != 2 || !isFitted(0) || !isFitted(1)) return PopulationCount;
  if (ranks(0) == 1) return ranks(1) == 1 ? SingleSingle : SingleDual;
  return ranks(1) == 1 ? DualSingle : DualDual;
}

// A value that the field has no code for turns the termination off.
u16 EncodeOhms(DdrTechnology technology, OptSettingCode setting, u16 ohms, u16 modeRegister) {
  const ImpedanceField& field = *FindImpedanceField(technology, setting);
  const auto found = std::ranges::find(field.Ohms, ohms);
  return field.With(modeRegister, found != field.Ohms.end() ? found - field.Ohms.begin() : 0);
}

}  // namespace

const DimmOdt* GetDimmOdtValues(const MemInitContext& context, u8 channel, u8 dimm) {
  const u32 boardType = context.Inputs.BoardType;
  const Population population = PopulationOf(context.Channel(channel), dimm);
  if (boardType >= BitsPerByte || population == PopulationCount) return nullptr;
  for (const OdtRow& row : OdtTable) {
    if (row.Ddr4 != context.IsDdr4() || !HasBit(row.BoardTypes, boardType) || !HasBit(row.Slots, dimm)) continue;
    return row.ByPopulation[population].RttWr != 0 ? &row.ByPopulation[population] : nullptr;
  }
  return nullptr;
}

u16 EncodeDdr4RttWr(u16 ohms, u16 mr2) {
  return EncodeOhms(DdrTechnology::Ddr4, OptDramRttWr, ohms == RttWrHighImpedance ? OhmsOff : ohms, mr2);
}

u16 EncodeDdr4RttNom(u16 ohms, u16 mr1) { return EncodeOhms(DdrTechnology::Ddr4, OptDramRttNom, ohms, mr1); }
u16 EncodeDdr4RttPark(u16 ohms, u16 mr5) { return EncodeOhms(DdrTechnology::Ddr4, OptDramRttPark, ohms, mr5); }
u16 EncodeDdr3RttWr(u16 ohms, u16 mr2) { return EncodeOhms(DdrTechnology::Ddr3, OptDramRttWr, ohms, mr2); }

// Here a value without a code sets the whole field.
u16 EncodeDdr3RttNom(u16 ohms, u16 mr1) {
  const ImpedanceField& field = *FindImpedanceField(DdrTechnology::Ddr3, OptDramRttNom);
  const bool hasCode = ohms == 0 || std::ranges::find(field.Ohms, ohms) != field.Ohms.end();
  return hasCode ? EncodeOhms(DdrTechnology::Ddr3, OptDramRttNom, ohms, mr1) : mr1 | field.Bits;
}

}  // namespace vey::mem
