// Boot options, ROMs and USB network adapters beside a legacy BIOS.
#include "dxe/boot_flow/legacy_roms.h"
#include "dxe/boot_flow/lib/legacy_boot.h"
#include "dxe/boot_flow/usb_network.h"
#include "tests/dxe/boot_flow/bench.h"

namespace vey::test {
namespace {

using enum BbsDeviceType;
constexpr u32 SataPort = 0x10;

class Legacy : public Bench {
 protected:
  Legacy() { PlugBoard(); }

  void PlugBoard() {
    SetLegacyHooks();
    Bios = &Plug<LegacyBios>();
    for (const u8 device : {0x14, 0x17, 0x19}) Plug<PciDevice>(PciPath(device), PciLocation{.Device = device});
    for (const u16 port : {0, 1}) Plug<Disk>(SataPath(port), FixedMedia);
  }

  std::map<u16, u16> Priorities() const {
    std::map<u16, u16> priorities;
    for (u16 index = 0; index < Bios->Table.size(); ++index) {
      if (Bios->Table[index].BootPriority != BbsPriority::Ignore)
        priorities[index] = std::to_underlying(Bios->Table[index].BootPriority);
    }
    return priorities;
  }

  LegacyBios* Bios;
};

TEST_F(Legacy, OptionsDescribeTheTablesEntries) {
  for (u64 address = 0xC0010; const char c : std::string_view("Acme\0PXE", 9)) Machine.Memory[address++] = c;
  BbsEntry& card = Bios->Add(21, Network, 0x19);
  card.Manufacturer = {0x10, 0xC000};
  card.Description = {0x05, 0xC001};
  Bios->Add(1, HardDisk, 0x17, SataPort | 1);
  Bios->Add(2, HardDisk, 0x17, SataPort | 5);  // nothing is there
  // An NVMe controller's entry stands for its namespace.
  const Path nvme = PciPath(0x1D).Then(Bytes{3, 0x17, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Plug<PciDevice>(PciPath(0x1D), PciLocation{.Device = 0x1D});
  Plug<Disk>(nvme, FixedMedia);
  BbsEntry& controller = Bios->Add(3, HardDisk, 0x1D);
  std::tie(controller.Class, controller.SubClass) = std::pair(1, 8);
  Bios->Add(5, Floppy, 0x19);
  Bios->Add(19, Usb, 0x14);
  Bios->Add(23, BootEntryVector, 0x19);
  // The table lists a card's devices only once the card has been started, by itself.
  const Handle bridge = *InstallProtocol(PciRootBridgeIoProtocolGuid, nullptr, Machine.Handles.AddDevice(PciPath(0)));
  std::set<Handle> started;
  Machine.Handles.OnConnect = [&](Handle device, bool recursive) {
    if (!recursive) started.insert(device);
    return Status::NotFound;
  };
  EXPECT_EQ(RefreshLegacyBootOptions(), Status::Success);
  EXPECT_EQ(started.size(), 5u);  // the bridge, the three cards of the board and the NVMe controller
  EXPECT_TRUE(started.contains(bridge));

  EXPECT_EQ(Descriptions(), (Lines{"Harddisk", "Harddisk", "Floppy", "USB", "Acme: PXE", "BEVe"}));
  const BootOptionList options = GetBootOptions();
  const Bytes node = {5, 1, 17, 0, 2, 0, 0, 0, 'H', 'a', 'r', 'd', 'd', 'i', 's', 'k', 0};
  EXPECT_EQ(ToBytes(options[0].Path().Bytes()), Path{}.Then(node).Then(DevicePath(SataPath(1)).NodeBytes()).Data);
  EXPECT_EQ(ToBytes(options[1].Path().Bytes()), Path{}.Then(node).Then(DevicePath(nvme).NodeBytes()).Data);
  EXPECT_EQ(ToBytes(DevicePath::After(options[3].Bbs()->Header).Bytes()), UsbPath(0xFF, 0xFF).Data);
  EXPECT_TRUE(IsIpNetworkOption(options[4].Path()));
  EXPECT_EQ(std::pair(options[4].BbsIndex(), options[4].Tail.Flags), std::pair(std::optional<u16>(21), 16u));
  EXPECT_FALSE(IsIpNetworkOption(options[5].Path()));
}

TEST_F(Legacy, OptionsFollowTheirDevicesWhateverFails) {
  Bios->Add(1, HardDisk, 0x17, SataPort | 0);
  Bios->Add(2, HardDisk, 0x17, SataPort | 1);
  Bios->Add(21, Network, 0x19);
  RefreshLegacyBootOptions();
  List(LegacyBootOrder::Variable, {0, 1, 2});

  const auto plugIn = [&] {
    PlugBoard();
    Bios->Add(1, HardDisk, 0x17, SataPort | 1);
    Bios->Add(22, Network, 0x19);
  };
  UnderEveryFailure(plugIn, RefreshLegacyBootOptions, [&] {
    RefreshLegacyBootOptions();
    EXPECT_EQ(Order(), (Numbers{1, 2}));
    EXPECT_EQ(GetBootOptionByNumber(1)->BbsIndex(), 1);
    EXPECT_EQ(GetBootOptionByNumber(2)->BbsIndex(), 22);
  });
  EXPECT_EQ(Get(LegacyBootOrder::Variable), ToBytes(BytesOf(VendorBootList{2, {2, 1}, {1, 2, 2}, 1, 0, {1, 1, 1}})));
}

TEST_F(Legacy, BootRanksTheTable) {
  Disk& drive = Plug<Disk>(
      SataPath(2), RemovableMedia,
      MadeBy("mkdir cd && truncate -s 2K cd/loader && xorriso -as mkisofs -b loader -no-emul-boot -o image cd"));
  Bios->Add(1, HardDisk, 0x17, SataPort | 0);
  Bios->Add(2, HardDisk, 0x17, SataPort | 1);
  Bios->Add(3, CdRom, 0x17, SataPort | 2);
  Bios->Add(19, Usb, 0x14);
  Bios->Add(21, Network, 0x19);
  RefreshLegacyBootOptions();
  Store(9, u"Outside the table", Path{} / BbsNode{.DeviceType = HardDisk}, 0, BytesOf(u16{29}));
  List(LegacyBootOrder::Variable, {0, 1, 2}, 0);
  Put(BootOptions{.CdRomBoot = 1});
  Machine.Variables.Put(BootNextVariable, BytesOf(u16{4}));

  drive.MediumChanged = true;
  EXPECT_EQ(BootNumber(4), Status::DeviceError);
  EXPECT_EQ(Priorities(), (std::map<u16, u16>{{21, 0}, {2, 1}, {3, 2}, {1, 0xFFFC}, {19, 0xFFFC}}));

  drive.Contents = MadeBy("mkdir cd && touch cd/data && xorriso -as mkisofs -o image cd");
  EXPECT_EQ(BootNumber(2), Status::NotFound);
  EXPECT_EQ(BootNumber(9), Status::NotFound);
  EXPECT_EQ(Bios->Booted, Numbers{21});
}

TEST_F(Legacy, UsbDiscIsOfferedOnlyWhenItCanBoot) {
  static u8 peripheral;
  static constexpr DiskInfoProtocol Inquiry{
      .Interface = DiskInfoProtocol::Scsi, .Inquiry = [](auto, void* data, u32*) {
        return *static_cast<ScsiInquiryData*>(data) = {.PeripheralType = peripheral}, Status::Success;
      }};
  const Bytes bootable =
      MadeBy("mkdir cd && truncate -s 2K cd/loader && xorriso -as mkisofs -b loader -no-emul-boot -o image cd");
  const Bytes data = MadeBy("mkdir cd && touch cd/data && xorriso -as mkisofs -o image cd");
  Disk& drive = Plug<Disk>(UsbPath(4), RemovableMedia, bootable);
  InstallProtocol(Inquiry, drive.Device);
  Bios->Add(1, HardDisk, 0x17, SataPort | 0);
  Bios->Add(18, Usb, 0x14);
  Store(1, u"x", Path{} / BbsNode{.DeviceType = HardDisk}, 0, BytesOf(u16{1}));
  List(LegacyBootOrder::Variable, {1});
  Put(BootOptions{.UsbStorageBoot = 1});

  const struct {
    u8 Peripheral;
    const Bytes& Contents;
    BbsPriority Offered;
  } cases[] = {{5, bootable, BbsPriority::Unprioritized},
               {7, bootable, BbsPriority::Unprioritized},
               {0, bootable, BbsPriority::DoNotBoot},
               {5, data, BbsPriority::DoNotBoot}};
  for (const auto& [type, contents, offered] : cases) {
    peripheral = type;
    drive.Contents = contents;
    BootNumber(1);
    EXPECT_EQ(Bios->Table[18].BootPriority, offered) << int(type);
  }
}

TEST_F(Legacy, MakersOptionsKeepTheirNumbersAndBootInGroups) {
  constexpr u32 Maker = 1, GroupFive = 5 << 11;
  const Path placeholder = Path{} / BbsNode{.DeviceType = HardDisk};
  for (const u16 index : {9, 10, 11}) Bios->Add(index, HardDisk, 0x17);
  Store(1, u"First bay", placeholder, Maker | GroupFive, BytesOf(u16{9}));
  Store(2, u"Second bay", placeholder, Maker, BytesOf(u16{10}));
  Store(3, u"Third bay", placeholder, Maker | GroupFive, BytesOf(u16{11}));
  Store(4, u"Inactive", placeholder, Maker, BytesOf(u16{12}), 0);
  RefreshLegacyBootOptions();
  EXPECT_EQ(Order(), (Numbers{1, 2, 3}));
  EXPECT_EQ(Descriptions(), Lines(3, "Harddisk"));

  BootNumber(1);
  EXPECT_EQ(Priorities(), (std::map<u16, u16>{{9, 0}, {11, 1}, {10, 2}}));
}

TEST_F(Legacy, StoredRomGoesToTheDeviceThatItNames) {
  const struct {
    u8 DataOffset, Revision, ListOffset;
    bool Fits;
  } cases[] = {{0x1C, 3, 0x18, true}, {0x1C, 2, 0x18, false}, {0x1C, 3, 0xF0, false}, {0xF0, 3, 0x18, false}};
  for (const auto& [dataOffset, revision, listOffset, fits] : cases) {
    Reboot();
    Bytes rom(0x38);
    for (const auto& [at, byte] : std::map<usize, u8>{{0, 0x55},
                                                      {1, 0xAA},
                                                      {0x18, dataOffset},
                                                      {0x20, 0x86},
                                                      {0x21, 0x80},
                                                      {0x22, 1},
                                                      {0x24, listOffset},
                                                      {0x28, revision},
                                                      {0x34, 2},
                                                      {0x36, 3}})
      rom[at] = byte;
    Machine.Images.AddRawSection(BuiltInLegacyRomFileGuid, SectionType::Raw, rom, 1);
    const LegacyBios& bios = Plug<LegacyBios>();
    const Handle listed = Plug<PciDevice>(PciPath(1), PciLocation{}, PciIds{0x8086, 3}).Device;
    Plug<PciDevice>(PciPath(2), PciLocation{}, PciIds{0x8086, 4});

    LoadUsbNicLegacyRoms(true);
    LoadUsbNicLegacyRoms(false);
    LoadUsbNicLegacyRoms(true);
    EXPECT_EQ(bios.RomsInstalled, std::vector<Handle>(fits, listed));
  }
}

TEST_F(Legacy, CardsRomsAreChosenByClass) {
  const struct {
    u8 Bus, Class, SubClass;
    bool AsStorage, AsOther;
  } cases[] = {{1, 1, 6, true, false},     {0, 1, 6, false, false}, {1, 0x0E, 0, true, false}, {1, 3, 0, false, false},
               {1, 3, 0x80, false, false}, {1, 3, 1, false, true},  {1, 0, 1, false, false},   {1, 0, 0, false, true},
               {1, 2, 0, false, false},    {1, 2, 1, false, true}};
  Put(DeviceOptions{.RomPolicy = OptionRomPolicy::AllUefi});
  std::vector<Handle> storage, other;
  for (const auto& row : cases) {
    auto& card =
        Plug<PciDevice>(PciPath(1), PciLocation{.Bus = row.Bus}, PciIds{}, PciClassCode{0, row.SubClass, row.Class});
    card.RomSize = 512;
    card.RomImage = &card;
    if (row.AsStorage || row.AsOther) (row.AsStorage ? storage : other).push_back(card.Device);
  }
  LegacyRomDispatchPolicy(true, false);
  EXPECT_EQ(std::exchange(Bios->RomsInstalled, {}), storage);
  EXPECT_EQ(static_cast<PciDevice*>(ProtocolOf<PciIoProtocol>(storage[0]))->Enabled, 0x700u);
  LegacyRomDispatchPolicy(false, true);
  EXPECT_EQ(Bios->RomsInstalled, other);
}

TEST_F(Legacy, FirstListedUsbAdapterGetsItsDriver) {
  const struct {
    u32 Platform = 0x1D8A00B0;
    PciIds First = {1, 2};
    u8 FastBoot = 0, LegacySupport = 0;
    bool HasInterface = false;
    Lines Started;
  } cases[] = {{.Started = {"second driver"}},
               {.First = {0x0BDA, 0x8153}, .Started = {"first driver"}},
               {.First = {0xFFFF, 0xFFFF}},
               {.Platform = 0x1D8A00B6},
               {.FastBoot = 1},
               {.LegacySupport = 1},
               {.HasInterface = true}};
  Amt.Request.SubCommand = 0x16;
  for (const auto& row : cases) {
    Reboot();
    InstallProtocol(PlatformIdProtocol::Id, &row.Platform);
    if (row.HasInterface) InstallProtocol("1ACED566-76ED-4218-BC81-767F1F977A89"_guid, nullptr);
    Machine.Cmos[0x6B] = row.FastBoot;
    Put(DeviceOptions{});
    Put(SecurityOptions{.LegacySupport = row.LegacySupport});
    Machine.Images.AddFirmwareFile(UsbNicDriverFile1Guid, Logs("first driver"));
    Machine.Images.AddFirmwareFile(UsbNicDriverFile2Guid, Logs("second driver"), 1);
    Plug<UsbDevice>(UsbPath(1), row.First);
    Plug<UsbDevice>(UsbPath(2), PciIds{0x17E9, 0x430A});
    StartDriver();
    EXPECT_EQ(Hooks.Init(), !row.Started.empty());
    EXPECT_EQ(TakeLog(), row.Started);
  }
}

}  // namespace
}  // namespace vey::test
