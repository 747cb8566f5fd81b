#include "tests/dxe/setup_pages/bench.h"
#include "uefi/smbios.h"

namespace vey {
namespace {

class SystemInformation : public SetupPages {
 public:
  SystemInformation() { Table.clear(); }

  // The handle of a record is its position. Fields are an offset and a value of up to 32 bits, by rising offset.
  void Add(u8 type, u8 length, std::vector<std::pair<u8, u32>> fields, std::vector<std::string> strings = {}) {
    sim::Bytes record = {type, length, static_cast<u8>(Table.size())};
    record.resize(256);
    for (const auto& [offset, value] : fields) std::ranges::copy(BytesOf(value), &record[offset]);
    record.resize(length);
    for (const std::string& text : strings) record.insert(record.end(), text.c_str(), text.c_str() + text.size() + 1);
    record.resize(record.size() + (strings.empty() ? 2 : 1));
    Table.emplace_back(record.begin(), record.end());
  }

  void Show() {
    Intercept<SmbiosProtocol>().GetNext = [](auto, u16* handle, auto, const SmbiosHeader** record, auto) {
      *handle = *handle == 0xFFFE ? 0 : *handle + 1;
      if (*handle >= Table.size()) return Status::NotFound;
      *record = reinterpret_cast<const SmbiosHeader*>(Table[*handle].data());
      return Status::Success;
    };
    InstallProtocol(SystemInfoEventGuid, nullptr);
  }

  void ExpectSlots(const std::map<u32, std::string>& slots) {
    for (const auto& [slot, text] : slots) EXPECT_EQ(SlotText(slot), text) << "slot " << slot;
  }

  static inline std::vector<sim::Bytes> Table;
};

TEST_F(SystemInformation, DescribesProcessorsAndMemory) {
  Add(7, 0x13, {{5, 0}, {9, 0x8002}, {0x11, 4}});
  Add(7, 0x13, {{5, 0}, {9, 64}, {0x11, 3}});
  Add(7, 0x13, {{5, 1}, {9, 1024}});
  Add(7, 0x13, {{5, 1}, {9, 1536}});
  Add(7, 0x13, {{5, 2}, {9, 0xC000}});
  Add(4, 0x20, {{8, 0x506E3}, {0x10, 1}, {0x16, 3400}, {0x1A, 0}, {0x1C, 2}, {0x1E, 4}}, {"First"});
  Add(4, 0x20, {{8, 0x906EB}, {0x10, 1}, {0x16, 800}, {0x1A, 0}, {0x1C, 3}, {0x1E, 0xFFFF}}, {"Second"});
  Add(4, 0x20, {{0x10, 1}}, {"Third"});
  Add(16, 0x0F, {{0x0D, 3}});
  Add(16, 0x0F, {{0x0D, 4}});
  const auto device = [&](u32 array, u32 size, const char* locator, const char* maker, u32 speed = 0) {
    Add(17, 0x22, {{4, array}, {0x0C, size}, {0x10, 1}, {0x15, speed}, {0x17, 2}, {0x1C, 65536}, {0x20, speed}},
        {locator, maker});
  };
  device(8, 0x8000 | 16384, "A1", "Acme");
  device(8, 8192, "A2", "0000", 2133);
  device(8, 0xFFFF, "A3", "Acme");
  device(9, 0x7FFF, "B1", "Acme");
  device(9, 512, "B2", "Acme");
  device(9, 0, "B3", "Acme");
  Add(19, 0x0F, {{4, 0}, {8, 0x1FFFFF}});
  Add(19, 0x0F, {{4, 0x400000}, {8, 0x4FFFFF}});
  Show();

  ExpectSlots({{43, "First"},
               {44, "Second"},
               {45, "3400 MHz"},
               {46, "0800 MHz"},
               {47, "03"},
               {48, "0B"},
               {49, "000000C6"},
               {41, "192 KB / 1 MB / 1 GB"},
               {42, "192 KB / 1536 KB / 0"},
               {14, "3072 MB"},
               {51, "2133 MHz"},
               {52, "A1"},
               {68, "16 MB Acme"},
               {69, "8 GB"},
               {70, "Empty"},
               {60, "B1"},
               {76, "64 GB Acme"},
               {77, "512 MB Acme"},
               {78, "Empty"}});
  EXPECT_THAT(BytesOf(Stored<VeyCpuFlags>()), testing::ElementsAre(1, 1, 3, 0, 4, 0));
}

TEST_F(SystemInformation, IdentifiesTheMachineAndSplitsLongTexts) {
  Add(0, 0x12, {{5, 1}, {8, 2}}, {"V01.02", "03/04/2017"});
  Add(1, 0x1B, {{5, 1}, {7, 2}, {8, 0x12345678}, {12, 0xDEF09ABC}, {16, 0x04030201}, {0x19, 3}, {0x1A, 4}},
      {"Name", "Serial", "Sku", "Family"});
  Add(2, 8, {{5, 1}, {7, 2}}, {"8056", "CT"});
  Add(3, 9, {{8, 1}}, {std::string(26, 'a') + std::string(25, 'b')});
  Add(22, 0x1A, {{0x10, 42}, {0x12, 37 << 9 | 11 << 5 | 5}});
  Stored<SystemTags>().AssetTrackingNumber.fill(u't');
  Stored<SystemTags>().OwnershipTag.fill(u'o');
  firmware.Variables.Put(FactoryConfig::Variable, ElementBytes(std::u16string(101, u'f')));
  firmware.Variables.Put(BuildId::Variable, ElementBytes(Text(u"ID7")).first(5));
  firmware.Variables.Put(BornOnDate::Variable, ElementBytes(std::string_view("20160709")));
  Show();

  ExpectSlots({{1, "V01.02  03/04/2017"},
               {39, "V01.02"},
               {40, "03/04/2017"},
               {3, "Name"},
               {4, "Serial"},
               {6, "Sku"},
               {21, "Family"},
               {8, "12345678-9ABC-DEF0-0102-\n030400000000"},  // broken after a group
               {22, "8056"},
               {9, "CT"},
               {10, std::string(26, 'a')},
               {11, std::string(25, 'b')},
               {12, std::string(41, 't')},
               {13, std::string(40, 't')},
               {15, std::string(34, 'f')},
               {17, std::string(33, 'f')},
               {20, "ID"},
               {28, "00042 2017/11/05"},
               {37, "07/09/2016"},
               {38, "03/14/2025"}});
  EXPECT_EQ(SlotText(11, "ru-RU"), SlotText(11));
  EXPECT_THAT(BytesOf(Stored<SetupMemFlags>()), testing::ElementsAre(1, 3, 0, 0));

  Reboot();
  firmware.Now.Year = 2030;
  Show();
  EXPECT_EQ(SlotText(38), "03/14/2025");
}

TEST_F(SystemInformation, LeavesOutWhatShortRecordsLack) {
  for (const u8 type : {0, 1, 2, 3, 4, 7, 16, 17, 19, 22}) Add(type, 4, {});
  Add(1, 8, {{5, 1}, {7, 9}}, {"Name"});
  firmware.Variables.Put(BornOnDate::Variable, ElementBytes(std::string_view("2016")));
  Stored<PlatformSupport>().ManagementEngine = 0;
  Show();
  ExpectSlots({{3, "Name"},
               {4, " "},
               {6, " "},
               {8, " "},
               {1, " "},
               {14, " "},
               {45, " "},
               {41, "0 / 0 / 0"},
               {49, "1122334455667788"},
               {37, "00/00/0000"}});
}

}  // namespace
}  // namespace vey
