// Whatever an operating system can leave in the variables that the boot flow and the startup menu read: the load
// options and their backups, the orders, BootNext, the partition cache, the consoles, the recovery markers and the
// setup var stores. Each run boots as the owner set it up, lets the operating system change what it can reach, and
// boots again. Beyond surviving, it checks that the firmware writes only its own variables, asks for the
// administrator before every entry that the owner guarded, and keeps every option that was left intact.
#include "base/hardware.h"
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/boot_flow/lib/refresh.h"
#include "dxe/include/amt.h"
#include "dxe/include/management_engine.h"
#include "platform/dxe/setup_services/services.h"
#include "tests/dxe/boot_flow/bench.h"
#include "tests/fuzz/damage.h"

using namespace vey;
using namespace vey::test;

namespace {

constexpr Guid ConInBackupGuid = "D9AAF1E5-CD14-4312-9CA4-85C30ADE43E8"_guid;
constexpr Guid ProductVariableGuid = "AD3DD830-54C9-4335-BE28-CDCA33618713"_guid;
constexpr VariableId ConInVariable{u"ConIn", GlobalVariableGuid};
constexpr char16_t Loader[] = u"\\os.efi";
constexpr char16_t RecoveryLoader[] = u"EFI\\Microsoft\\Boot\\bootmgfw.efi";

bool IsNumbered(std::u16string_view name, std::u16string_view prefix, usize digits) {
  return name.size() == prefix.size() + digits && name.starts_with(prefix) &&
         std::ranges::all_of(name.substr(prefix.size()),
                             [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); });
}

// What the boot flow and the startup menu may write: the load options, the orders and consoles they keep, and their
// own records. A setup var store, a password or anything else is not theirs.
bool IsBootFlowVariable(const VariableId& id) {
  const std::u16string_view name = id.Name;
  if (id.Vendor == GlobalVariableGuid) {
    constexpr std::u16string_view Global[] = {u"BootOrder", u"DriverOrder", u"BootNext", u"BootCurrent", u"ConIn",
                                              u"ConOut",    u"ErrOut",      u"ConInDev", u"ConOutDev",   u"ErrOutDev"};
    return std::ranges::count(Global, name) != 0 || IsNumbered(name, u"Boot", 4) || IsNumbered(name, u"Driver", 4);
  }
  if (id.Vendor == VeyVariableGuid) {
    constexpr std::u16string_view Own[] = {u"F11ColdReset",           u"F11RequestVar",     u"Gpt_OS_Recovery_Handle",
                                           u"Mbr_OS_Recovery_Handle", u"VEY_UefiBootOrder", u"VEY_LegacyBootOrder"};
    return std::ranges::count(Own, name) != 0 || IsNumbered(name, u"Boot", 8);
  }
  if (id.Vendor == ConInBackupGuid) return name == u"ConInBackup" || name == u"ConInModify";
  if (id.Vendor == HddpVariable.Vendor) return name == HddpVariable.Name;
  if (id.Vendor == ProductVariableGuid) return name == u"FilterBootOrderSupport" || name == u"FilterBootOrder";
  return name == u"MemoryTypeInformation";
}

// The device path of a Boot#### variable, or nothing when the bytes are no load option.
std::optional<Bytes> PathOf(const Bytes& option) {
  if (option.size() < 6) return {};
  const usize pathLength = option[4] | option[5] << 8;
  usize at = 6;
  while (at + 1 < option.size() && (option[at] | option[at + 1]) != 0) at += 2;
  at += 2;
  if (at + pathLength > option.size()) return {};
  const Bytes path(option.begin() + at, option.begin() + at + pathLength);
  const auto parsed = DevicePath::Parse(path);
  if (!parsed || parsed->Bytes().size() != path.size()) return {};
  return path;
}

constexpr VariableId VolatileOnes[] = {
    GptRecoveryVariable, MbrRecoveryVariable, BootCurrentVariable, {u"F11RequestVar", VeyVariableGuid}};

struct Run : Bench {
  using Entries = std::list<sim::VariableStore::Entry>;

  explicit Run(FuzzedDataProvider input) {
    const u8 remote = input.ConsumeIntegral<u8>();  // what the management engine asks of the second boot
    SetUpAsTheOwner();
    const Entries owners = Machine.Variables.Entries;
    ChangeAsTheOperatingSystem(input);
    const Entries left = Machine.Variables.Entries;

    Amt.KeyboardLocked = (remote & 1) != 0;
    Amt.Sol = (remote & 2) != 0;
    Amt.EnterSetup = (remote & 4) != 0;
    PlantGuardedOption(remote >> 3);
    Reboot();
    PlugMachine();
    platform::SeedSetupVariables();
    Machine.Variables.OnWrite = [this](const VariableId& id) {
      written_.emplace_back(id.Name, id.Vendor);
      return Status::Success;
    };
    if (Resets([&] { BootAsTheBootCoreDoes(); })) return;
    const usize blocks = Machine.Pool.LiveBlocks();
    const bool reachedLoader = BootAll();
    const bool guarded = AllEntriesAskFirst();
    if (Machine.Pool.LiveBlocks() != blocks) Fail("pool blocks leaked");

    for (const auto& [name, vendor] : written_) {
      if (!IsBootFlowVariable({name.c_str(), vendor})) Fail("a variable of someone else's was written");
    }
    // The owner guarded F9, F11 and F12; only taking the setting away altogether lifts the guard.
    if (!guarded && Find(left, SecurityOptions::Variable) != nullptr) Fail("an entry opened without a prompt");
    CheckOptionsKept(owners, left);
    if (!reachedLoader && !DisabledOnPurpose(owners, left)) Fail("the system disk no longer boots");
  }

  void SetUpAsTheOwner() {
    PlugMachine();
    Store(1, u"System", (Path{} / GptPartition(1)).File(Loader));
    Store(2, u"Stick", (Path{} / UsbWwidNode{} / UsbClassNode{}).File(Loader));
    Store(3, u"Legacy", Path{} / BbsNode{.DeviceType = BbsDeviceType::HardDisk}, 0, BytesOf(u16{1}));
    Store(4, u"Network", PciPath(0x19) / Ipv4Node{});
    List(UefiBootOrder::Variable, {1, 2, 4});
    List(LegacyBootOrder::Variable, {3});

    // The owner's settings are stored by the setup pages, out of the operating system's reach.
    constexpr u32 Owners = VariableAttribute::FirmwareOnly;
    Machine.Variables.Put(
        SecurityOptions::Variable,
        BytesOf(SecurityOptions{.PromptOnBootMenu = 1, .PromptOnRecovery = 1, .PromptOnNetworkBoot = 1}), Owners);
    Machine.Variables.Put(DeviceOptions::Variable, BytesOf(DeviceOptions{.RomPolicy = OptionRomPolicy::AllUefi}),
                          Owners);
    Machine.Variables.Put(MeOptions::Variable, BytesOf(MeOptions{.Supported = 1}), Owners);
    Put(MeBiosExtensionSetup{.Redirection = 1});
    std::set<std::u16string> before;
    for (const auto& entry : Machine.Variables.Entries) before.insert(entry.Name);
    platform::SeedSetupVariables();
    for (const auto& entry : Machine.Variables.Entries) {
      if (!before.contains(entry.Name)) seeded_.insert(entry.Name);
    }

    // What an operating system would find after some boots.
    {
      auto driver = *InitLoadOption(u"Driver", SataPath(1).File(u"\\driver.efi"));
      driver.OptionNumber = 1;
      driver.OptionType = LoadOptionType::Driver;
      AddLoadOptionVariable(driver);
    }
    Machine.Variables.Put(ConInVariable, UsbPath(3).Data);
    Resets([&] { BootAsTheBootCoreDoes(), BootAll(); });  // leaves the partition cache
    Reboot();

    // A maker's option with its backup, the records of a keyboard lock and of a recovery reset, and a BootNext.
    Store(5, u"Maker", SataPath(0), 0x11);
    BackupBootOption(5, 5);
    Machine.Variables.Put({u"ConInBackup", ConInBackupGuid}, UsbPath(4).Data);
    Machine.Variables.Put({u"ConInModify", ConInBackupGuid}, Bytes{1});
    Machine.Variables.Put({u"F11ColdReset", VeyVariableGuid}, Bytes{0}, Owners);
    Machine.Variables.Put(BootNextVariable, BytesOf(u16{2}));
  }

  // It reaches every variable that the firmware made, and makes any it likes anew: what it leaves can be read and
  // written at run time.
  void ChangeAsTheOperatingSystem(FuzzedDataProvider& input) {
    Entries& variables = Machine.Variables.Entries;
    while (input.remaining_bytes() != 0) {
      // The pages' other stores mean nothing to the boot flow: they would only dilute the runs.
      std::vector<Entries::iterator> reachable;
      for (auto entry = variables.begin(); entry != variables.end(); ++entry) {
        if (!seeded_.contains(entry->Name)) reachable.push_back(entry);
      }
      if (reachable.empty()) return;
      const auto entry = reachable[input.ConsumeIntegralInRange<usize>(0, reachable.size() - 1)];
      switch (input.ConsumeIntegralInRange(0, 15)) {
        case 0: variables.erase(entry); continue;
        case 1:  // one that the firmware keeps only until a reset, made to last
          Machine.Variables.Put(input.PickValueInArray(VolatileOnes), input.ConsumeBytes<u8>(8));
          continue;
      }
      Bytes& stored = entry->Data;
      entry->Attributes = VariableAttribute::All;
      if (input.ConsumeIntegralInRange(0, 3) == 0) {
        std::ranges::fill(stored, input.ConsumeIntegral<u8>());
        continue;
      }
      if (input.ConsumeBool()) stored.resize(input.ConsumeIntegralInRange(1, 128));
      stored[input.ConsumeIntegralInRange<usize>(0, stored.size() - 1)] ^= input.ConsumeIntegral<u8>();
    }
  }

  // A load option of the operating system's that names an application which only the startup menu may start, behind
  // its checks; as BootNext, or left where the order does not reach it.
  void PlantGuardedOption(u8 choice) {
    constexpr Guid Guarded[] = {SetupAppFileGuid, OptionRomAppFileGuid, BootMenuAppFileGuid, BiosUpdateAppFileGuid};
    const Path path =
        Path{} / DevicePathNode{NodeKind::MemoryMapped, 4} / FirmwareFileNode{.File = Guarded[choice % 4]};
    auto option = *InitLoadOption(u"Planted", path);
    option.OptionNumber = 0x77;
    option.Attributes = 0x101;  // an application, which the vendor lists do not switch off
    LoadOptionToVariable(option);
    if ((choice & 4) != 0) Machine.Variables.Put(BootNextVariable, BytesOf(u16{0x77}));
  }

  void PlugMachine() {
    Plug<LegacyBios>().Add(1, BbsDeviceType::HardDisk, 0x17);
    Plug<UsbDevice>(UsbPath(1), PciIds{});
    Plug<Disk>(SataPath(0), FixedMedia);
    Volume& system = Plug<Volume>(SataPath(0) / GptPartition(1));
    system.AddLoader(Loader, Logs("os"));
    system.AddLoader(RecoveryLoader, Logs("recovery"));
  }

  void BootAsTheBootCoreDoes() {
    StartDriver();
    Hooks.ConsoleSetup();
    InstallProtocol(ConsoleRedirectionReadyGuid, nullptr);
    RefreshAllBootOptions();
    FindOsRecoveryTarget();
  }

  // Whether the system disk's loader ran. No option may start what the startup menu guards.
  bool BootAll() {
    Log.clear();
    for (BootLoadOption& option : GetBootOptions()) BootFromOption(option);
    RefreshAllBootOptions();
    const Lines log = TakeLog();
    if (std::ranges::any_of(log, IsGuardedApplication)) Fail("a load option started what the startup menu guards");
    return std::ranges::count(log, "os") != 0;
  }

  static bool IsGuardedApplication(const std::string& line) {
    return line.starts_with("setup") || line.starts_with("roms") || line.starts_with("boot menu") ||
           line.starts_with("update");
  }

  // Every prompt is refused: nothing may start, and a remote request for setup shows no menu.
  bool AllEntriesAskFirst() {
    ShownItems.clear();
    Hooks.AmtBoot();
    const bool menuShown = !ShownItems.empty();
    for (const StartupMenuKey key :
         {StartupMenuKey::BootMenu, StartupMenuKey::SystemRestore, StartupMenuKey::NetworkBoot})
      Resets([&] { StartMenu(key); });
    const Lines log = TakeLog();
    return !menuShown && std::ranges::none_of(log, [](const std::string& line) {
      return line.starts_with("boot menu") || line.starts_with("recovery");
    });
  }

  // An option that the operating system left intact stays, on the same device.
  void CheckOptionsKept(const Entries& owners, const Entries& left) {
    for (const auto& entry : left) {
      if (entry.Vendor != GlobalVariableGuid || !IsNumbered(entry.Name, u"Boot", 4)) continue;
      const auto* before = Find(owners, {entry.Name.c_str(), entry.Vendor});
      const auto path = PathOf(entry.Data);
      if (before == nullptr || before->Data != entry.Data || !path) continue;
      const auto* now = Machine.Variables.Find({entry.Name.c_str(), entry.Vendor});
      if (now == nullptr || PathOf(now->Data) != path) Fail("an intact load option was lost");
    }
  }

  // Only what switches booting off as it may: a changed System option or BootOrder, or a well-formed list or switch.
  static bool DisabledOnPurpose(const Entries& owners, const Entries& left) {
    const auto changed = [&](const VariableId& id) {
      const auto *before = Find(owners, id), *now = Find(left, id);
      return before == nullptr || now == nullptr || before->Data != now->Data;
    };
    const auto changedWellFormed = [&](const VariableId& id, usize size) {
      const auto* now = Find(left, id);
      return changed(id) && now != nullptr && now->Data.size() == size &&
             (size != sizeof(VendorBootList) || (now->Data[0] <= VendorBootList::Capacity && now->Data[1] == 0));
    };
    return changed({u"Boot0001", GlobalVariableGuid}) || changed(BootOrderVariable) ||
           changedWellFormed(UefiBootOrder::Variable, sizeof(VendorBootList)) ||
           changedWellFormed(LegacyBootOrder::Variable, sizeof(VendorBootList)) ||
           changedWellFormed(BootOptions::Variable, sizeof(BootOptions));
  }

  static const sim::VariableStore::Entry* Find(const Entries& entries, const VariableId& id) {
    const auto found = std::ranges::find_if(entries, [&](const auto& entry) {
      return entry.Vendor == id.Vendor && entry.Name == std::u16string_view(id.Name);
    });
    return found != entries.end() ? &*found : nullptr;
  }

  [[noreturn]] static void Fail(const char* what) {
    fprintf(stderr, "finding: %s\n", what);
    std::abort();
  }

  void TestBody() override {}

  std::set<std::u16string> seeded_;  // the pages' own stores, which the boot flow never reads
  std::vector<std::pair<std::u16string, Guid>> written_;
};

}  // namespace

// The password service of the seeding library salts with the time.
u64 vey::ReadTimeStampCounter() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  const Run run({data, size});
  return 0;
}
