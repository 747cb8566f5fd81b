// The setup variables that the reference platform makes, and what the operating system can do to them.
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "platform/dxe/setup_services/stores.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

using sim::Bytes;
using sim::ToBytes;

TEST_F(SetupPages, MakesOnlyTheVendorBootListsReachableByTheOperatingSystem) {
  for (const platform::SetupStore& store : platform::SetupStores) {
    const auto* stored = firmware.Variables.Find(store.Variable);
    if (stored == nullptr || stored->Attributes == VariableAttribute::UntilReset) continue;  // remade in every boot
    const bool list = Text(store.Variable.Name).ends_with(u"BootOrder");
    EXPECT_EQ(CouldBeFromOperatingSystem(stored->Attributes), list) << Narrow(store.Variable.Name);
  }
}

// One that is malformed stops every option from booting; after the next start they boot again, and a sound one stays.
TEST_F(SetupPages, RebuildsABootGateThatIsMalformed) {
  const u8 disk[] = {1, 1, 6, 0, 0, 0x17, 0x7F, 0xFF, 4, 0};  // Pci(0x17,0x0)
  // The option lives in pool memory, which a restart frees.
  const auto allowed = [&] {
    LoadVendorBootLists(Reload::Yes);
    return IsBootOptionAllowed(*InitLoadOption(u"disk", *DevicePath::Parse(disk)));
  };
  const VendorBootList sound{.Count = 1, .Position = {1}, .BootNumber = {7}, .ListEnabled = 1, .EntryEnabled = {1}};
  Bytes overfull(sizeof(VendorBootList));
  overfull[0] = VendorBootList::Capacity + 1;
  overfull[offsetof(VendorBootList, ListEnabled)] = 1;
  const struct {
    VariableId Variable;
    Bytes Written;
    bool AllowedUntilRestart;
  } cases[] = {
      {UefiBootOrder::Variable, Bytes(sizeof(VendorBootList) - 1, 1), false},
      {UefiBootOrder::Variable, overfull, false},
      {LegacyBootOrder::Variable, Bytes(1), false},
      {LegacyBootOrder::Variable, Bytes(sizeof(VendorBootList) + 1), true},
      {BootOptions::Variable, Bytes(sizeof(BootOptions) - 1, 1), false},
      {BootOptions::Variable, Bytes(sizeof(BootOptions) + 1, 1), true},
      {UefiBootOrder::Variable, ToBytes(BytesOf(sound)), true},
  };
  for (const auto& [variable, written, allowedUntilRestart] : cases) {
    const std::string name = Narrow(variable.Name) + " of " + std::to_string(written.size());
    firmware.Variables.Put(variable, written, VariableAttribute::All);
    EXPECT_EQ(allowed(), allowedUntilRestart) << name;
    Reboot();
    EXPECT_TRUE(allowed()) << name;
    const bool switches = Text(variable.Name) == BootOptions::Variable.Name;
    EXPECT_EQ(firmware.Variables.Find(variable)->Data.size(), switches ? sizeof(BootOptions) : sizeof(VendorBootList))
        << name;
  }
  EXPECT_EQ(firmware.Variables.Find(UefiBootOrder::Variable)->Data, ToBytes(BytesOf(sound)));
}

// An older platform made the stores with run-time access. Deleting such a copy at run time must not switch the boot
// prompts off at the next start, and once the platform has taken the store back, the owner's own choice counts again.
TEST_F(SetupPages, TakesBackTheStoresThatAnOlderPlatformLeftWritable) {
  constexpr u8 SecurityOptions::* Prompts[] = {&SecurityOptions::PromptOnBootMenu, &SecurityOptions::PromptOnRecovery,
                                               &SecurityOptions::PromptOnNetworkBoot};
  const auto operatingSystemDeletes = [&](const VariableId& id) {
    const auto* stored = firmware.Variables.Find(id);
    if (stored != nullptr && CouldBeFromOperatingSystem(stored->Attributes)) firmware.Variables.Set(id, 0, {});
  };
  const BootOptions noUsbBoot{.NetworkBoot = 1, .CdRomBoot = 1, .UsbStorageBoot = 0};
  for (const u8 asked : {0, 1}) {
    SecurityOptions old{.PasswordMinimumLength = 8};
    for (const auto prompt : Prompts) old.*prompt = asked;
    firmware.Variables.Put(SecurityOptions::Variable, BytesOf(old), VariableAttribute::All);
    firmware.Variables.Put(BootOptions::Variable, BytesOf(noUsbBoot), VariableAttribute::All);
    Reboot();
    operatingSystemDeletes(SecurityOptions::Variable);
    operatingSystemDeletes(BootOptions::Variable);
    Reboot();
    for (const auto prompt : Prompts) EXPECT_FALSE(PassesBootPrompt(prompt)) << +asked;
    EXPECT_EQ(Stored<BootOptions>().UsbStorageBoot, 0) << +asked;

    ASSERT_EQ(Route(SecurityOptions::Variable, BytesOf(SecurityOptions{.PasswordMinimumLength = 8})), Status::Success);
    for (const auto prompt : Prompts) EXPECT_TRUE(PassesBootPrompt(prompt)) << +asked;
  }
}

}  // namespace
}  // namespace vey
