// Any configuration string, SMBIOS table or forms package, as the setup pages meet them; any custom defaults that an
// operating system leaves; any password record that a caller makes up. Beyond surviving, each run checks that the
// pages serve and write only the var stores that their form sets declare, that what an operating system planted
// changes no setting, and that no record opens the administrator's password without it.
#include <fmt/format.h>

#include "dxe/include/passwords.h"
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/config_header.h"
#include "dxe/setup_pages/custom_defaults.h"
#include "tests/dxe/setup_pages/bench.h"
#include "tests/fuzz/damage.h"
#include "uefi/hii.h"
#include "uefi/ifr.h"
#include "uefi/smbios.h"

using namespace vey;

namespace {

using Store = std::pair<std::u16string, Guid>;

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

bool Holds(const std::vector<Store>& stores, const VariableId& id) {
  return std::ranges::count(stores, Store{id.Name, id.Vendor}) != 0;
}

// What the browser learns from the forms packages: the var stores that it may ask for.
std::vector<Store> DeclaredStores() {
  std::vector<Store> stores;
  for (HiiHandle list : *ListPackageLists(PackageType::Forms)) {
    const auto ifr = ExportFormSetIfr(list);
    for (ByteReader opcodes(*ifr); const auto opcode = ifr::NextOpcode(opcodes);) {
      const auto declared = opcode->As<ifr::VarStore>();
      if (!declared) continue;
      const ByteView name = opcode->Bytes.subspan(sizeof(ifr::Encoded<ifr::VarStore>));
      stores.emplace_back(std::u16string(name.begin(), std::ranges::find(name, 0)), declared->Vendor);
    }
  }
  return stores;
}

// Variables that the pages keep or reach otherwise, and that a request may name all the same.
const VariableId Undeclared[] = {{AdminPasswordName, VeyVariableGuid}, {PowerOnPasswordName, VeyVariableGuid},
                                 {u"CustomDefaults", VeyVariableGuid}, {u"VEY_BootOptions_CUSTOM_BS", VeyVariableGuid},
                                 {u"SmcInProgress", VeyVariableGuid},  {u"BootOrder", GlobalVariableGuid}};

constexpr char16_t OwnersPassword[] = u"Owner-17";

struct Run : SetupPages {
  // A request for any store, declared or not, with any settings; then damaged.
  void Configure(FuzzedDataProvider& input) {
    SetOwnersPassword();
    const std::vector<Store> declared = DeclaredStores();
    const usize pick = input.ConsumeIntegralInRange<usize>(0, declared.size() + std::size(Undeclared) - 1);
    const VariableId store = pick < declared.size() ? VariableId{declared[pick].first.c_str(), declared[pick].second}
                                                    : Undeclared[pick - declared.size()];
    std::u16string text = ConfigRequest(store);
    for (int settings = input.ConsumeIntegralInRange(0, 3); settings > 0; --settings) {
      const u8 width = input.ConsumeIntegralInRange(1, 8);
      std::string setting = fmt::format("&OFFSET={:x}&WIDTH={:x}&VALUE=", input.ConsumeIntegral<u8>(), width);
      for (u8 digit = 0; digit < width; ++digit) setting += fmt::format("{:02x}", input.ConsumeIntegral<u8>());
      text += std::u16string(setting.begin(), setting.end());
    }
    if (input.ConsumeBool()) {
      text.resize(text.size() - input.ConsumeIntegralInRange<usize>(0, text.size() - 1));
      test::Damage({reinterpret_cast<u8*>(text.data()), ElementBytes(text).size()}, input);
    }
    const auto header = ParseConfigHeader(text);
    const bool isDeclared = header && Holds(declared, header->Variable());

    const char16_t* progress = nullptr;
    char16_t* results = nullptr;
    if (!IsError(SetupExtractConfig(nullptr, text.c_str(), &progress, &results))) {
      Boot().FreePool(results);
      if (!isDeclared) Fail("a store that no form set declares was served");
    }
    std::vector<Store> written;
    firmware.Variables.OnWrite = [&](const VariableId& id) {
      written.emplace_back(id.Name, id.Vendor);
      return Status::Success;
    };
    SetupRouteConfig(nullptr, text.c_str(), &progress);
    firmware.Variables.OnWrite = nullptr;
    for (const auto& [name, vendor] : written) {
      if (!Holds(declared, {name.c_str(), vendor})) Fail("a route wrote a store that no form set declares");
    }
  }

  // The host vouches only for a record's header, and for the two zeros that end its strings.
  void Describe(FuzzedDataProvider& input) {
    static std::vector<sim::Bytes> table;
    table.clear();
    while (input.remaining_bytes() != 0) {
      sim::Bytes record = {input.PickValueInArray<u8>({0, 1, 2, 3, 4, 7, 16, 17, 19, 22}),
                           input.ConsumeIntegralInRange<u8>(sizeof(SmbiosHeader), 48), static_cast<u8>(table.size()),
                           0};
      record.resize(record[1]);
      input.ConsumeData(record.data() + sizeof(SmbiosHeader), record.size() - sizeof(SmbiosHeader));
      for (const u8 character : input.ConsumeRandomLengthString(120) + '\0' + '\0') record.push_back(character);
      table.emplace_back(record.begin(), record.end());
    }
    Intercept<SmbiosProtocol>().GetNext = [](auto, u16* handle, auto, const SmbiosHeader** record, auto) {
      *handle = *handle == 0xFFFE ? 0 : *handle + 1;
      if (*handle >= table.size()) return Status::NotFound;
      *record = reinterpret_cast<const SmbiosHeader*>(table[*handle].data());
      return Status::Success;
    };
    InstallProtocol(SystemInfoEventGuid, nullptr);
  }

  // Every package list is exported as the start of the last one, damaged.
  void CopyDefaults(FuzzedDataProvider& input) {
    static sim::Bytes exported;
    exported = sim::ToBytes(*ExportPackageList(*std::prev(ListPackageLists(PackageType::Forms)->end())));
    test::Damage(std::span(exported).first(std::min<usize>(exported.size(), 512)), input);
    Intercept<HiiDatabaseProtocol>().ExportPackageLists = [](auto, auto, usize* size, auto* buffer) {
      if (std::exchange(*size, exported.size()) < exported.size()) return Status::BufferTooSmall;
      std::memcpy(buffer, exported.data(), exported.size());
      return Status::Success;
    };
    SaveCustomDefaultsHandler();
  }

  // Custom defaults of any size and contents, made at run time, perhaps over the owner's own.
  void PlantDefaults(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) Follow(SetupQuestion::SaveCustomDefaults);
    const sim::Bytes pattern = input.ConsumeBytes<u8>(input.ConsumeIntegralInRange(1, 64));
    sim::Bytes planted(input.ConsumeIntegralInRange(0, 8192));
    for (usize at = 0; at < planted.size() && !pattern.empty(); ++at) planted[at] = pattern[at % pattern.size()];
    firmware.Variables.Put({u"CustomDefaults", VeyVariableGuid}, planted, VariableAttribute::All);

    const auto settings = [&] {
      std::vector<sim::Bytes> contents;
      for (const auto& [name, vendor] : DeclaredStores()) {
        const auto* entry = firmware.Variables.Find({name.c_str(), vendor});
        contents.push_back(entry != nullptr ? entry->Data : sim::Bytes{});
      }
      return contents;
    };
    const auto before = settings();
    Restarts(SetupQuestion::ApplyCustomDefaults);
    if (settings() != before) Fail("custom defaults that the operating system made were applied");
  }

  // Records that the caller made or changed, handed to every operation that takes one.
  void MakeUpRecords(FuzzedDataProvider& input) {
    const auto& passwords = *FindProtocol<BiosPasswordProtocol>();
    if (!SetOwnersPassword()) return;

    while (input.remaining_bytes() != 0) {
      PasswordRecord record{};
      if (input.ConsumeBool()) {
        usize size = sizeof(record), isSet = 0;
        passwords.GetRecord(input.ConsumeBool() ? AdminPasswordName : PowerOnPasswordName, u"", &size, &record, &isSet);
      }
      for (int changes = input.ConsumeIntegralInRange(0, 4); changes > 0; --changes)
        record[input.ConsumeIntegralInRange<usize>(0, record.size() - 1)] = input.ConsumeIntegral<u8>();
      const std::u16string typed = u"Guess-" + std::u16string(1, u'a' + input.ConsumeIntegralInRange(0, 25));
      switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: passwords.Verify(&record, true, 0, typed.c_str(), ElementBytes(Text(typed)).size()); break;
        case 1: passwords.Clear(&record); break;
        case 2: passwords.Change(&record, true, typed.c_str()); break;
        case 3: passwords.Commit(input.ConsumeBool()); break;
      }
    }
    passwords.Commit(true);

    PasswordRecord record{};
    usize size = sizeof(record), isSet = 0;
    const bool kept = !IsError(passwords.GetRecord(AdminPasswordName, u"", &size, &record, &isSet)) && isSet != 0 &&
                      passwords.Verify(&record, true, 0, OwnersPassword, sizeof(OwnersPassword) - 2);
    if (!kept) Fail("the administrator password changed without being given");
  }

  bool SetOwnersPassword() {
    const auto& passwords = *FindProtocol<BiosPasswordProtocol>();
    usize unread = 0;
    return !IsError(passwords.Set(AdminPasswordName, OwnersPassword, &unread)) && !IsError(passwords.Commit(true));
  }

  void TestBody() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  FuzzedDataProvider input(data, size);
  Run run;
  (run.*input.PickValueInArray(
            {&Run::Configure, &Run::Describe, &Run::CopyDefaults, &Run::PlantDefaults, &Run::MakeUpRecords}))(input);
  return 0;
}
