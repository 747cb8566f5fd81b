// Any configuration string, SMBIOS table or forms package, as the setup pages meet them.
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/custom_defaults.h"
#include "tests/dxe/setup_pages/bench.h"
#include "tests/fuzz/damage.h"
#include "uefi/hii.h"
#include "uefi/ifr.h"
#include "uefi/smbios.h"

using namespace vey;

namespace {

struct Run : SetupPages {
  void Configure(FuzzedDataProvider& input) {
    std::u16string text = ConfigRequest(SystemTags::Variable) + u"&OFFSET=0&WIDTH=1&VALUE=41";
    text.resize(text.size() - input.ConsumeIntegralInRange<usize>(0, text.size() - 1));
    test::Damage({reinterpret_cast<u8*>(text.data()), ElementBytes(text).size()}, input);
    // What follows the header is the host's to parse.
    Intercept<ConfigRoutingProtocol>().ConfigToBlock = [](auto...) { return Status::Success; };

    const char16_t* progress = nullptr;
    char16_t* results = nullptr;
    if (!IsError(SetupExtractConfig(nullptr, text.c_str(), &progress, &results))) Boot().FreePool(results);
    SetupRouteConfig(nullptr, text.c_str(), &progress);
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

  void TestBody() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  FuzzedDataProvider input(data, size);
  Run run;
  (run.*input.PickValueInArray({&Run::Configure, &Run::Describe, &Run::CopyDefaults}))(input);
  return 0;
}
