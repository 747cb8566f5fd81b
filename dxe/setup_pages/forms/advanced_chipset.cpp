#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

auto& Chipset = Store<ChipsetOptions>;

Option Megabytes(u32 value, u32 size) { return {value, std::to_string(size) + " MB"}; }

Item AddressSpace() {
  Options apertures, videoMemory, mmio = {{0, "Auto"}};
  for (const u32 mask : {0, 1, 3, 7, 15, 31}) apertures.push_back(Megabytes(mask, (mask + 1) * 128));
  for (const u32 units : {1, 2, 4, 7, 8, 9, 10, 11, 12, 13, 14, 16, 32, 48})
    videoMemory.push_back(Megabytes(units, units * 32));
  for (u32 size = 512; size <= 3072; size += 256) mmio.push_back(Megabytes(mmio.size(), size));
  return Group({
      OneOf("IGD Aperture Size", Chipset.ApertureSize, apertures),
      OneOf("Dynamic Video Memory Size", Chipset.DynamicVideoMemory, videoMemory),
      OneOf("GTT Stolen Memory Size", Chipset.GttSize, {{1, "2 MB"}, {2, "4 MB"}, {3, "8 MB"}}),
      OneOf("MMIO Size", Chipset.MmioSize, mmio),
      OneOf("MMIO Size Decrease", Chipset.MmioDecrease,
            Choices({"0 MB", "256 MB", "384 MB", "512 MB", "640 MB", "768 MB", "896 MB"}))
          .GreyedIf(!Is(Chipset.MmioSize, 0)),
  });
}

Item Links() {
  constexpr u16 L0sOnly = 1;
  const Options speeds = Choices({"Maximum Possible Link Speed", "GEN1 Speed", "GEN2 Speed", "GEN3 Speed"});
  const Options methods = Choices({"Auto", "HwEq", "SwEq", "Static", "Disable"});
  return Group({
      OneOf("DMI Max Link Speed", Chipset.DmiMaxSpeed, speeds),
      OneOf("DMI Equalization Phase 2 Enable Control", Chipset.DmiPhase2,
            Choices({"Disable Phase2", "Enable Phase2", "Auto"})),
      OneOf("DMI Gen3 Equalization Phase3 Method", Chipset.DmiPhase3Method, methods),
      OneOf("PEG0 ASPM", Chipset.PegAspm, Choices({"Disable", "L0s Enable", "L1 Enable", "L0sL1 Enable", "Auto"})),
      OneOf("PEG0 ASPM L0s advanced control", Chipset.PegL0s,
            Choices({"Disable", "L0s Enable on RP", "L0s Enable on EP", "L0s Enable on RP & EP"}))
          .GreyedIf(!Is(Chipset.PegAspm, L0sOnly)),
      OneOf("PEG0 Max Link Speed", Chipset.PegMaxSpeed, speeds),
      OneOf("PEG0 PCIe Link Width Control", Chipset.PegWidth,
            Choices({"Auto", "X1 Width", "X2 Width", "X4 Width", "X16 Width"})),
      OneOf("PEG0 Power Down Unused Lanes", Chipset.PegPowerDownLanes, Choices({"Disable", "Auto"})),
      OneOf("PEG0 GEN3 Equalization Phase 2 Enable Control", Chipset.PegPhase2, Choices({"Disable", "Enable", "Auto"})),
      OneOf("PEG0 Gen3 Equalization Phase3 Method", Chipset.PegPhase3Method, methods),
      OneOf("PEG Gen3 Equalization Phase1 Static Presets", Chipset.PegStaticPresets, Choices({"Disable", "Enable"})),
      OneOf("PEG PCIe Disable Spread Spectrum Clocking", Chipset.PegNoSpreadSpectrum, Choices({"False", "True"})),
      OneOf("DMI Link ASPM Control", Chipset.DmiAspm, {{0, "Disabled"}, {2, "L1"}}),
  });
}

Item Coefficients(const char* name, const auto& values, std::array<u8, ChipsetOptions::Coefficients> defaults) {
  return Repeat(defaults.size(), [&](usize index) {
    return Number("PCIe Gen3 SW EQ Coeff" + std::to_string(index) + " " + name, values[index], {0, 63})
        .Default(defaults[index]);
  });
}

Item RootPort(usize port) {
  const Items settings = {
      Checkbox("CLKREQ Support", Chipset.PortClockRequest[port]),
      OneOf("ASPM", Chipset.PortAspm[port],
            Choices({"ASPM Disable", "L0S Enable", "L1 Enable", "L0S L1 Enable", "ASPM Auto"})),
      OneOf("L1 Substates", Chipset.PortL1Substates[port], Choices({"Disable", "L1_1", "L1_2", "L1_1_2 "})),
      OneOf("GenSpeed", Chipset.PortSpeed[port], Choices({"Auto", "Gen1", "Gen2", "Gen3"})),
  };
  return Group({
      Subtitle("PCIE Root Port " + std::to_string(port)),
      Checkbox("PCIE Port Enable", Chipset.PortEnabled[port]),
      Group(settings).GreyedIf(Off(Chipset.PortEnabled[port])),
  });
}

}  // namespace

Form ChipsetForm() {
  const Items overrides = {
      AddressSpace(),
      Links(),
      OneOf("PRMRR size with MMIO configuration", Chipset.PrmrrSize, Choices({"32 MB", "64 MB", "128 MB"}))
          .GreyedIf(!Is(Store<SoftwareGuardTech>.Mode, SoftwareGuardTech::Enabled)),
      OneOf("PPM Package C State Limit", Chipset.PackageCStateLimit,
            Choices({"C0C1", "C2", "C3", "C6", "C7", "C7s", "C8", "C9", "C10", "Max", "CpuDefault", "Auto"})),
  };
  const Items items = {
      Link("Configure PCIE Root Port", AdvancedForm::RootPorts),
      Checkbox("Chipset Advanced Setup Options Active", Chipset.Active),
      Group(overrides).GreyedIf(Off(Chipset.Active)),
      OneOf("DMI Link ASPM Control", Chipset.DmiAspmEnabled, Choices({"Disable", "Enable"})),
      Coefficients("Cm", Chipset.Cm, {6, 4, 8, 2, 10}),
      Coefficients("Cp", Chipset.Cp, {2, 2, 2, 2, 2}),
  };
  return {AdvancedForm::Chipset, "Chipset Advanced Setup Options", items};
}

Form RootPortsForm() {
  return {AdvancedForm::RootPorts, "Configure PCIE Root Port", {Repeat(ChipsetOptions::RootPorts, RootPort)}};
}

}  // namespace vey::forms
