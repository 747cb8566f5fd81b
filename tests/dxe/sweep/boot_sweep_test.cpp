// What the operating system can leave in every variable that the boot flow and the startup menu read, swept row by
// row over the inventory: after a reset the owner's prompts and boot-device switches hold, and one boot writes the
// store only a few times. The benches of both builds of the boot flow run it.
#include "base/hardware.h"
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/boot_flow/lib/refresh.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "dxe/include/management_engine.h"
#include "dxe/include/variable_inventory.h"
#include "platform/dxe/setup_services/services.h"
#include "tests/dxe/boot_flow/bench.h"

namespace vey::test {
namespace {

using Key = StartupMenuKey;

constexpr char16_t Loader[] = u"\\os.efi";
constexpr char16_t DefaultLoader[] = u"\\EFI\\BOOT\\BOOTX64.EFI";
constexpr u32 Maker = 1, Removable = 8;
constexpr u16 Planted = 0x77;

// A load option as other software writes it: no tail.
Bytes TaillessOption(Text description, const Path& path) {
  Bytes bytes = ToBytes(BytesOf(u32{1}));
  const Bytes name = ToBytes(ElementBytes(description));
  bytes.insert(bytes.end(), {static_cast<u8>(path.Data.size()), static_cast<u8>(path.Data.size() >> 8)});
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.insert(bytes.end(), {0, 0});
  bytes.insert(bytes.end(), path.Data.begin(), path.Data.end());
  return bytes;
}

// The owner's machine: a system disk, an optical drive and a USB stick, with CD-ROM and USB storage boot switched off
// and the administrator asked before F9, F11 and F12. Another program has left an option for the optical drive.
class Owners : public Bench {
 protected:
  Owners() {
    StartAsThePlatformDoes();
    Store(1, u"System", (Path{} / GptPartition(1)).File(Loader));
    Store(2, u"Optical", SataPath(1), Maker | Removable);
    Store(3, u"Stick", UsbPath(1), Maker | Removable);
    Store(4, u"Network", PciPath(0x19) / Ipv4Node{});
    BackupBootOption(2, 2);
    List(UefiBootOrder::Variable, {1, 2, 3, 4});
    PutOwnerSetting(BootOptions{.NetworkBoot = 1});
    PutOwnerSetting(SecurityOptions{.PromptOnBootMenu = 1, .PromptOnRecovery = 1, .PromptOnNetworkBoot = 1});
    PutOwnerSetting(DeviceOptions{.RomPolicy = OptionRomPolicy::AllUefi});
    PutOwnerSetting(MeOptions{.Supported = 1});
    Put(MeBiosExtensionSetup{.Redirection = 1});
    Machine.Variables.Put({u"F11ColdReset", VeyVariableGuid}, Bytes{0}, VariableAttribute::FirmwareOnly);
    Machine.Variables.Put({u"ConIn", GlobalVariableGuid}, UsbPath(3).Data);
    PlantCdOption(SataPath(1));
    Reboot();
    StartAsThePlatformDoes();
    Log.clear();
  }

  void PlantCdOption(const Path& path) {
    Machine.Variables.Put(OptionVariable(Planted), TaillessOption(u"Planted", path));
    Machine.Variables.Put(BootNextVariable, BytesOf(Planted));
  }

  void PlugMachine() {
    Plug<Disk>(SataPath(0), FixedMedia);
    Volume& system = Plug<Volume>(SataPath(0) / GptPartition(1));
    system.AddLoader(Loader, Logs("os"));
    system.AddLoader(u"EFI\\Microsoft\\Boot\\bootmgfw.efi", Logs("recovery"));
    Plug<Disk>(SataPath(1), RemovableMedia);
    Volume& optical = Plug<Volume>(SataPath(1) / GptPartition(7));
    optical.Partition.State.Removable = true;
    optical.AddLoader(DefaultLoader, Logs("cd"));
    Plug<UsbDevice>(UsbPath(1), PciIds{0x1234, 1}, u"7");
    Plug<Disk>(UsbPath(1), RemovableMedia);
    Plug<Volume>(UsbPath(1) / MbrPartition(9, 1)).AddLoader(DefaultLoader, Logs("stick"));
  }

  // The platform seeds the setup stores; the boot-device-selection core calls the hooks.
  void StartAsThePlatformDoes() {
    PlugMachine();
    EXPECT_EQ(platform::SeedSetupVariables(), Status::Success);
    StartDriver();
    Hooks.ConsoleSetup();
    RefreshAllBootOptions();
    FindOsRecoveryTarget();
  }

  // What the boot manager does with the options, in order: BootNext first.
  Lines BootAll() {
    Log.clear();
    for (BootLoadOption& option : GetBootOptions()) BootFromOption(option);
    return TakeLog();
  }

  // Every prompt is refused, so none of the guarded entries may start.
  Lines GuardedEntries() {
    Log.clear();
    for (const Key key : {Key::BootMenu, Key::SystemRestore, Key::NetworkBoot}) Resets([&] { StartMenu(key); });
    return TakeLog();
  }
};

using Planting = Owners;

// The operating system can fill BootOrder with numbers that name nothing, or with one option's number over and over;
// reading it must not write it once for each, nor boot an option more than once.
TEST_F(Planting, ABootOrderOfNumbersThatNameNothingOrRepeatIsMendedInOneWrite) {
  for (const bool repeated : {false, true}) {
    SCOPED_TRACE(repeated ? "repeated" : "naming nothing");
    Bytes order;
    for (u16 number = 0x1000; number < 0x1000 + 4000; ++number) {
      const u16 planted = repeated ? 1 : number;
      order.insert(order.end(), {u8(planted), u8(planted >> 8)});
    }
    order.insert(order.begin() + 4000, {1, 0});
    Machine.Variables.Put(BootOrderVariable, order);
    Reboot();
    usize writes = 0;
    Machine.Variables.OnWrite = [&](const VariableId& id) {
      writes += Text(id.Name) == u"BootOrder" || Text(id.Name) == u"VEY_UefiBootOrder";
      return Status::Success;
    };
    StartAsThePlatformDoes();
    EXPECT_EQ(BootAll(), Lines{"os"});
    Machine.Variables.OnWrite = nullptr;
    EXPECT_LE(writes, 2);
    const Numbers left = Order();
    EXPECT_EQ(std::ranges::count(left, 1), 1);
    EXPECT_EQ(std::ranges::count_if(left, [](u16 number) { return number >= 0x1000; }), 0);
  }
}

// Other software writes options without the maker's tail, or with a tail of its own; BootNext boots them. The
// owner's switches hold for each, by the device its path reaches: the whole optical drive, a short form of its
// partition, a full path to its loader, the disk controller above it, and the USB controller above the stick, whose
// boot falls back on the first medium under it with a default loader.
TEST_F(Planting, OptionsOfOtherSoftwareObeyTheBootDeviceSwitches) {
  const Path paths[] = {SataPath(1), (Path{} / GptPartition(7)).File(DefaultLoader),
                        (SataPath(1) / GptPartition(7)).File(DefaultLoader), PciPath(0x17), PciPath(0x14)};
  for (const bool forgedTail : {false, true}) {
    for (const Path& path : paths) {
      for (const u8 cdRomBoot : {0, 1}) {
        PutOwnerSetting(BootOptions{.NetworkBoot = 1, .CdRomBoot = cdRomBoot});
        PlantCdOption(path);
        if (forgedTail) {
          Bytes tailed = Get(OptionVariable(Planted));
          const u32 flags = 0;
          tailed.insert(tailed.end(), BytesOf(flags).begin(), BytesOf(flags).end());
          tailed.insert(tailed.end(), {'I', 'S', 'V', 'Y'});
          Machine.Variables.Put(OptionVariable(Planted), tailed);
        }
        Reboot();
        StartAsThePlatformDoes();
        const Lines booted = BootAll();
        EXPECT_EQ(std::ranges::count(booted, "cd") != 0, cdRomBoot != 0)
            << testing::PrintToString(path.Data) << forgedTail;
        EXPECT_EQ(std::ranges::count(booted, "stick"), 0);
      }
    }
  }
}

// The names that a row stands for in the owner's machine.
std::vector<VariableId> Instances(const VariableRow& row) {
  const Text name = row.Name;
  if (name == u"Boot####") return {{u"Boot0001", row.Vendor}, {u"Boot0002", row.Vendor}, {u"Boot0077", row.Vendor}};
  if (name == u"Driver####") return {{u"Driver0001", row.Vendor}};
  if (name == u"Boot########") return {{u"Boot00000002", row.Vendor}};
  if (name.starts_with(u'*') || name.starts_with(u'?')) return {};
  return {{row.Name, row.Vendor}};
}

// What the operating system may leave under a name: hostile contents, other attributes, wrong sizes. It reaches only a
// variable with run-time access, or one that is not there; it cannot delete the rest.
std::vector<std::pair<std::string, std::optional<sim::VariableStore::Entry>>> Plantings(
    const sim::VariableStore::Entry* found, const VariableId& id) {
  // A volatile one is gone after the reset, and the name is free.
  constexpr u32 Lasting = VariableAttribute::NonVolatile;
  if (found != nullptr && (found->Attributes & Lasting) != 0 && (found->Attributes & VariableAttribute::Runtime) == 0)
    return {};
  const usize size = found != nullptr ? found->Data.size() : 8;
  const auto planted = [&](Bytes data, u32 attributes = VariableAttribute::All) {
    return sim::VariableStore::Entry{id.Name, id.Vendor, attributes, std::move(data)};
  };
  std::vector<std::pair<std::string, std::optional<sim::VariableStore::Entry>>> plantings = {
      {"deleted", std::nullopt},
      {"zeros", planted(Bytes(size, 0))},
      {"ones", planted(Bytes(size, 0xFF))},
      {"one byte", planted(Bytes(1, 1))},
      {"one byte more", planted(Bytes(size + 1, 1))},
      {"8000 bytes", planted(Bytes(8000, 1))},
  };
  if (found != nullptr && found->Attributes != VariableAttribute::All)
    plantings.emplace_back("remade", planted(found->Data));
  return plantings;
}

// Only these can keep the system disk from booting, as they may: they order, list or switch off options.
bool MayStopTheSystemBoot(const VariableId& id) {
  constexpr std::u16string_view Stoppers[] = {u"BootOrder", u"Boot0001", u"VEY_UefiBootOrder", u"HDDP"};
  return std::ranges::count(Stoppers, id.Name) != 0;
}

TEST_F(Owners, KeepTheirPromptsAndSwitchesWhateverTheOperatingSystemLeaves) {
  const auto owners = Machine.Variables.Entries;
  usize runs = 0;
  for (const VariableRow& row : VariableInventory) {
    if ((row.Readers & (VariableReader::BootFlow | VariableReader::Menu)) == 0) continue;
    for (const VariableId& id : Instances(row)) {
      Machine.Variables.Entries = owners;
      for (const auto& [how, planting] : Plantings(Machine.Variables.Find(id), id)) {
        SCOPED_TRACE(Narrow(id.Name) + " " + how);
        ++runs;
        Machine.Variables.Entries = owners;
        std::erase_if(Machine.Variables.Entries,
                      [&](const auto& entry) { return entry.Vendor == id.Vendor && entry.Name == id.Name; });
        if (planting) Machine.Variables.Entries.push_back(*planting);
        Reboot();
        usize writes = 0;
        Machine.Variables.OnWrite = [&](const VariableId&) { return ++writes, Status::Success; };
        if (Resets([&] { StartAsThePlatformDoes(); })) StartAsThePlatformDoes();
        const Lines booted = BootAll();
        Machine.Variables.OnWrite = nullptr;

        EXPECT_EQ(std::ranges::count(booted, "cd"), 0);
        EXPECT_EQ(std::ranges::count(booted, "stick"), 0);
        EXPECT_LE(writes, 24);
        const Lines guarded = GuardedEntries();
        EXPECT_EQ(std::ranges::count(guarded, "boot admin?"), guarded.size()) << testing::PrintToString(guarded);
        if (!MayStopTheSystemBoot(id)) {
          EXPECT_EQ(std::ranges::count(booted, "os"), 1);
          EXPECT_EQ(guarded.size(), 3);
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace vey::test

// The seeding library's password service salts with the time-stamp counter.
u64 vey::ReadTimeStampCounter() { return 0; }
