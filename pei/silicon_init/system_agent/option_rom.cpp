#include "pei/silicon_init/system_agent/option_rom.h"

#include <optional>

#include "pei/silicon_init/pch/root_ports.h"
#include "pei/silicon_init/peg/ports.h"

namespace vey {
namespace {

// The megabytes that a bridge forwards, as the high halves of their addresses.
struct BridgeMemoryWindow : Register<0x20> {
  static constexpr Field<15, 0> Base{};
  static constexpr Field<31, 16> Limit{};
};

struct RomBar : Register<0x30> {
  static constexpr Bit<0> Enable{};
  static constexpr Field<31, 11> Address{};
};

// A ROM is a chain of images, each with this header ...
constexpr u32 RomBlockSize = 512;
struct ImageSignature : Register<0x00, u16> {
  static constexpr u16 Valid = 0xAA55;
};
struct EfiMachineType : Register<0x0A, u16> {
  static constexpr u16 X64 = 0x8664, ByteCode = 0x0EBC;
};
struct PciDataOffset : Register<0x18, u16> {};

// ... which points to a PCI data structure.
constexpr u32 PciDataSize = 0x18;
struct PciDataSignature : Register<0x00> {
  static constexpr u32 Valid = Signature32("PCIR");
};
struct ImageBlocks : Register<0x10, u16> {};
struct CodeType : Register<0x14, u8> {
  static constexpr u8 Legacy = 0, Efi = 3;
};
struct ImageIndicator : Register<0x15, u8> {
  static constexpr Bit<7> Last{};
};

struct RomImage {
  u32 Size;
  bool IsLegacy;
  bool IsUsableEfi;
  bool IsLast;
};

// Nothing when the image is malformed, or longer than the `room` that is left.
std::optional<RomImage> ReadImage(MmioBlock header, u32 room) {
  const u32 dataOffset = header.Read<PciDataOffset>();
  if (dataOffset == 0 || dataOffset % sizeof(u32) != 0 || dataOffset + PciDataSize > room) return std::nullopt;
  const MmioBlock data = header.At(dataOffset);
  if (data.Read<PciDataSignature>() != PciDataSignature::Valid) return std::nullopt;
  RomImage image{.Size = data.Read<ImageBlocks>() * RomBlockSize};
  if (image.Size > room) return std::nullopt;

  const u8 type = data.Read<CodeType>();
  image.IsLegacy = type == CodeType::Legacy;
  if (type == CodeType::Efi) {
    const u16 machine = header.Read<EfiMachineType>();
    image.IsUsableEfi = machine == EfiMachineType::X64 || machine == EfiMachineType::ByteCode;
  }
  // An empty image would be its own successor.
  image.IsLast = ImageIndicator::Last.IsSet(data.Read<ImageIndicator>()) || image.Size == 0;
  return image;
}

bool ScanOptionRomImages(MmioBlock rom, u32 size) {
  bool legacy = false, efi = false;
  for (u32 offset = 0; offset < size;) {
    if (rom.At(offset).Read<ImageSignature>() != ImageSignature::Valid) {
      if (offset == 0) return false;
      offset += RomBlockSize;
      continue;
    }
    const auto image = ReadImage(rom.At(offset), size - offset);
    if (!image) break;
    legacy |= image->IsLegacy;
    efi |= image->IsUsableEfi;
    if (image->IsLast) break;
    offset += image->Size;
  }
  return legacy && !efi;
}

void SetMemoryDecode(MmioBlock function, bool on) { function.Update<PciCommand>(PciCommand::MemoryDecode(on)); }

bool IsRomLegacyOnly(MmioBlock target, RomWindow window) {
  target.Write<RomBar>(~RomBar::Enable.Mask);
  const u32 addressBits = target.Read<RomBar>() & RomBar::Address.Mask;
  bool legacyOnly = false;
  if (addressBits != 0 && addressBits != RomBar::Address.Mask) {
    const u32 windowSize = (window.Limit | (MiB - 1)) - window.Base + 1;
    target.Write<RomBar>(window.Base | RomBar::Enable(true));
    SetMemoryDecode(target, true);
    legacyOnly = ScanOptionRomImages({window.Base}, std::min(~addressBits + 1, windowSize));
    SetMemoryDecode(target, false);
  }
  target.Write<RomBar>(0);
  return legacyOnly;
}

struct Bridge {
  MmioBlock Config;
  u8 Secondary;
};

// The bridge, if `bus` lies below it.
std::optional<Bridge> BridgeTo(u8 bus, MmioBlock config) {
  const u8 secondary = config.Read<PciSecondaryBus>();
  const u8 subordinate = config.Read<PciSubordinateBus>();
  if (bus < secondary || bus > subordinate) return std::nullopt;
  return Bridge{config, secondary};
}

// A bridge that points back up the tree is no way down.
std::optional<Bridge> FindNextBridge(u8 onBus, u8 toBus) {
  for (const PciLocation device : PresentDevices(onBus)) {
    for (const PciLocation function : PresentFunctions(device)) {
      if (!function.IsBridge()) continue;
      if (const auto bridge = BridgeTo(toBus, function.Config()); bridge && bridge->Secondary > onBus) return bridge;
    }
  }
  return std::nullopt;
}

// Opens the window in every bridge on the way down. Nothing when the target is not found there.
std::optional<bool> FindDisplayOptionRom(Bridge bridge, RomWindow window, PciLocation target) {
  constexpr Field<31, 16> HighHalf;
  bridge.Config.Write<BridgeMemoryWindow>(BridgeMemoryWindow::Base(HighHalf.Get(window.Base)) |
                                          BridgeMemoryWindow::Limit(HighHalf.Get(window.Limit)));
  SetMemoryDecode(bridge.Config, true);
  std::optional<bool> legacyOnly;
  if (bridge.Secondary == target.Bus) {
    if (target.IsPresent()) legacyOnly = IsRomLegacyOnly(target.Config(), window);
  } else if (const auto next = FindNextBridge(bridge.Secondary, target.Bus)) {
    legacyOnly = FindDisplayOptionRom(*next, window, target);
  }
  SetMemoryDecode(bridge.Config, false);
  bridge.Config.Write<BridgeMemoryWindow>(0);
  return legacyOnly;
}

std::optional<bool> FindBelowRootPort(MmioBlock port, RomWindow window, PciLocation target) {
  if (!IsPciFunctionPresent(port)) return std::nullopt;
  const auto bridge = BridgeTo(target.Bus, port);
  return bridge ? FindDisplayOptionRom(*bridge, window, target) : std::nullopt;
}

}  // namespace

bool CheckDisplayOptionRom(RomWindow window, PciLocation target) {
  if (IsPegCapableCpu()) {
    for (const u8 function : Indexes(PegPortCount)) {
      if (const auto found = FindBelowRootPort(PegPortPci(function), window, target)) return *found;
    }
  }
  for (u8 index = 0; index < PchRootPortCount(); ++index) {
    if (const auto found = FindBelowRootPort(*GetRootPortConfigBase(index), window, target)) return *found;
  }
  return false;
}

}  // namespace vey
