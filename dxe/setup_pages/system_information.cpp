#include "dxe/setup_pages/system_information.h"

#include "dxe/include/variables/flags.h"
#include "dxe/include/variables/main.h"
#include "dxe/setup_pages/form_sets.h"
#include "dxe/setup_pages/memory_lines.h"
#include "dxe/setup_pages/processor_lines.h"
#include "dxe/setup_pages/text_fields.h"
#include "uefi/services.h"

namespace vey {
namespace {

using Writer = SetupStringWriterProtocol;

constexpr usize LongestValueLine = 50;

// The flag tells the page how many lines to show; without its variable nothing is split. A single line is in place.
void SplitOverSlots(Text text, u32 firstSlot, usize lines, u8 SetupMemFlags::* flag, u8 flagValue) {
  const auto variable = ReadVariable(SetupMemFlags::Variable);
  auto flags = variable ? ReadAt<SetupMemFlags>(variable->Data) : std::nullopt;
  if (!flags) return;
  for (usize line = lines > 1 ? lines : 0; line-- > 0;) {
    HiiHandle list = nullptr;
    StringId id = 0;
    const PoolString part = PoolString::CopyOf(EqualPart(text, lines, line));
    if (part && !IsError(LookupSetupString(firstSlot + line, &list, &id)))
      SetStringInAllLanguages(list, id, part.Get());
  }
  (*flags).*flag = flagValue;
  WriteVariable(SetupMemFlags::Variable, variable->Attributes, BytesOf(*flags));
}

// Both tags share the flag, so the one that is written last decides.
void SplitTagText(Text text, u32 firstSlot) {
  const bool isLong = text.size() > LongestValueLine;
  SplitOverSlots(text, firstSlot, isLong ? 2 : 1, &SetupMemFlags::TagOnTwoLines, isLong);
}

void SplitFeatureByte(Text text) {
  const u8 lines = std::clamp<usize>(DivideRoundingUp(text.size(), LongestValueLine), 1, SetupSlot::FeatureByteLines);
  SplitOverSlots(text, SetupSlot::FeatureByte, lines, &SetupMemFlags::FeatureByteLines, lines);
}

template <typename Layout, typename Field>
PoolString ReadLeadingText(Field Layout::*) {
  const auto variable = ReadVariable(Layout::Variable);
  return variable ? PoolString::CopyOf(LeadingText<Field>(variable->Data)) : PoolString{};
}

// Writes the lines that come from the SMBIOS table, all but the memory devices.
class TableWalk {
 public:
  explicit TableWalk(const Writer& writer) : writer_(writer), processors_(writer) {}

  void Add(const SmbiosHeader& record) {
    switch (record.Type) {
      case SmbiosType::Bios: return AddBios(record);
      case SmbiosType::System: return AddSystem(record);
      case SmbiosType::Board: return AddBoard(record);
      case SmbiosType::Chassis: return AddChassis(record);
      case SmbiosType::Processor: return processors_.AddProcessor(record);
      case SmbiosType::Cache: return processors_.AddCache(record);
      case SmbiosType::MemoryDevice: return AddMemorySpeed(record);
      case SmbiosType::MemoryRange: return AddMemoryRange(record);
      case SmbiosType::Battery: return AddBattery(record);
      default: return;
    }
  }

  void Finish() const { processors_.Finish(); }

 private:
  void Copy(u32 slot, const SmbiosHeader& record, SmbiosString field) const {
    WriteSlot(writer_, slot, GetSmbiosString(record, field));
  }

  void AddBios(const SmbiosHeader& record) const {
    const PoolString version = GetSmbiosString(record, smbios::Bios::Version);
    const PoolString date = GetSmbiosString(record, smbios::Bios::ReleaseDate);
    WriteSlot(writer_, SetupSlot::BiosVersion, version);
    WriteSlot(writer_, SetupSlot::BiosReleaseDate, date);
    if (!version || !date) return;
    std::array<char16_t, 100> both;
    FormatInto(both, u"%s  %s", {version, date});
    writer_.SetString(SetupSlot::SystemBios, both.data());
  }

  void AddSystem(const SmbiosHeader& record) const {
    Copy(SetupSlot::ProductName, record, smbios::System::ProductName);
    Copy(SetupSlot::SerialNumber, record, smbios::System::SerialNumber);
    Copy(SetupSlot::SkuNumber, record, smbios::System::SkuNumber);
    if (const auto uuid = GetSmbiosField(record, smbios::System::Uuid)) {
      const auto& tail = uuid->Data4;
      // The page's value column is narrower than a UUID, so the browser would break it within a group; it breaks
      // at a line feed instead, after the fourth group.
      WriteSlot(writer_, SetupSlot::Uuid,
                Format(u"%08x-%04x-%04x-%02x%02x-\n%02x%02x%02x%02x%02x%02x", uuid->Data1, uuid->Data2, uuid->Data3,
                       tail[0], tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]));
    }
    Copy(SetupSlot::ProductFamily, record, smbios::System::Family);
  }

  void AddBoard(const SmbiosHeader& record) const {
    Copy(SetupSlot::BoardCtNumber, record, smbios::Board::SerialNumber);
    Copy(SetupSlot::BoardId, record, smbios::Board::Product);
  }

  void AddTag(u32 slot, const PoolString& tag) const {
    if (!IsError(WriteSlot(writer_, slot, tag))) SplitTagText(tag.View(), slot);
  }

  void AddChassis(const SmbiosHeader& record) const {
    AddTag(SetupSlot::ChassisAssetTag, GetSmbiosString(record, smbios::Chassis::AssetTag));
    AddTag(SetupSlot::AssetTrackingNumber,
           PoolString::CopyOf(ReadLeadingText(&SystemTags::AssetTrackingNumber).View()));
  }

  void AddMemorySpeed(const SmbiosHeader& record) const {
    const auto configured = GetSmbiosField(record, smbios::MemoryDevice::ConfiguredSpeed);
    if (!configured || GetSmbiosField(record, smbios::MemoryDevice::Speed) == 0) return;
    WriteSlot(writer_, SetupSlot::MemorySpeed, Format(u"%d MHz", *configured));
  }

  void AddMemoryRange(const SmbiosHeader& record) {
    const auto first = GetSmbiosField(record, smbios::MemoryRange::FirstKb);
    const auto last = GetSmbiosField(record, smbios::MemoryRange::LastKb);
    if (!first || !last || *last < *first) return;
    memoryKb_ += u64{*last} - *first + 1;
    WriteSlot(writer_, SetupSlot::MemorySize, Format(u"%d MB", memoryKb_ * KiB / MiB));
  }

  void AddBattery(const SmbiosHeader& record) {
    using smbios::Battery;
    constexpr u32 MaxBatteries = 2;
    const u32 battery = batteries_++;
    const auto serial = GetSmbiosField(record, Battery::SerialNumber);
    const auto date = GetSmbiosField(record, Battery::ManufactureDate);
    if (battery >= MaxBatteries || !serial || !date) return;
    WriteSlot(writer_, SetupSlot::BatterySerialNumber + battery,
              Format(u"%05d %04d/%02d/%02d", *serial, 1980 + Battery::YearsSince1980.Get(*date),
                     Battery::Month.Get(*date), Battery::Day.Get(*date)));
  }

  const Writer& writer_;
  ProcessorLines processors_;
  u64 memoryKb_ = 0;
  u32 batteries_ = 0;
};

void FillFactoryData(const Writer& writer) {
  const PoolString featureByte = ReadLeadingText(&FactoryConfig::FeatureByte);
  if (!IsError(WriteSlot(writer, SetupSlot::FeatureByte, featureByte))) SplitFeatureByte(featureByte.View());
  WriteSlot(writer, SetupSlot::BuildId, ReadLeadingText(&BuildId::Id));

  const auto born = ReadVariableAs<BornOnDate>();
  WriteSlot(writer, SetupSlot::BornOnDate,
            born ? Format(u"%s/%s/%s", UpToTerminator<char>(born->Month), UpToTerminator<char>(born->Day),
                          UpToTerminator<char>(born->Year))
                 : PoolString::CopyOf(u"00/00/0000"));
}

// The first time that this BIOS shows its information counts as the day of its installation.
Result<BiosInstallDate> EstablishInstallDate() {
  const auto stored = ReadVariableAs<BiosInstallDate>();
  if (StatusOf(stored) != Status::NotFound) return stored;
  BiosInstallDate now{};
  RETURN_IF_ERROR(Runtime().GetTime(&now.Value, nullptr));
  RETURN_IF_ERROR(WriteVariable(BiosInstallDate::Variable, VariableAttribute::All, BytesOf(now)));
  return now;
}

void Fill(const SmbiosProtocol& table, const Writer& writer) {
  TableWalk walk(writer);
  ForEachSmbiosRecord(table, [&](const SmbiosHeader& record) { walk.Add(record); });
  walk.Finish();
  FillFactoryData(writer);
  FillMemorySlots(table, writer);
  if (const auto installed = EstablishInstallDate()) {
    const Time& date = installed->Value;
    WriteSlot(writer, SetupSlot::BiosInstallDate, Format(u"%02d/%02d/%04d", date.Month, date.Day, date.Year));
  }
}

}  // namespace

void FillSystemInformation(Event event, void*) {
  const auto* table = FindProtocol<SmbiosProtocol>();
  const auto* writer = FindProtocol<Writer>();
  if (table != nullptr && writer != nullptr) Fill(*table, *writer);
  Boot().CloseEvent(event);
}

}  // namespace vey
