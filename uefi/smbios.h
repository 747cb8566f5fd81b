// SMBIOS records. Older tables have shorter records, so any field may be absent.
#pragma once

#include "base/field.h"
#include "uefi/text.h"

namespace vey {

enum class SmbiosType : u8 {
  Bios = 0,
  System = 1,
  Board = 2,
  Chassis = 3,
  Processor = 4,
  Cache = 7,
  MemoryArray = 16,
  MemoryDevice = 17,
  MemoryRange = 19,
  Battery = 22,
};

// The fields follow, and after them the strings, ended by an empty one.
struct [[gnu::packed]] SmbiosHeader {
  SmbiosType Type;
  u8 Length;  // with this header, without the strings
  u16 Handle;
};

struct SmbiosProtocol {
  static constexpr Guid Id = "03583FF6-CB36-4940-947E-B9B39F4AFAF7"_guid;
  static constexpr u16 BeforeFirst = 0xFFFE;
  UnusedSlot Add, UpdateString, Remove;
  Status (*GetNext)(const SmbiosProtocol* self, u16* handle, const SmbiosType* type, const SmbiosHeader** record,
                    Handle* producer);
};

template <typename T>
struct SmbiosField {
  u8 Offset;
};

// A field that holds the number of a string.
struct SmbiosString {
  u8 Offset;
};

namespace smbios {

struct Bios {
  static constexpr SmbiosString Version{0x05}, ReleaseDate{0x08};
};

struct System {
  static constexpr SmbiosString ProductName{0x05}, SerialNumber{0x07}, SkuNumber{0x19}, Family{0x1A};
  static constexpr SmbiosField<Guid> Uuid{0x08};
};

struct Board {
  static constexpr SmbiosString Product{0x05}, SerialNumber{0x07};
};

struct Chassis {
  static constexpr SmbiosString AssetTag{0x08};
};

struct Processor {
  static constexpr SmbiosField<u32> Signature{0x08};
  static constexpr Field<3, 0> Stepping{};
  static constexpr SmbiosString Version{0x10};
  static constexpr SmbiosField<u16> CurrentSpeed{0x16}, L1Handle{0x1A}, L2Handle{0x1C}, L3Handle{0x1E};
};

struct Cache {
  static constexpr SmbiosField<u16> Configuration{0x05};
  static constexpr Field<1, 0> LevelMinusOne{};
  static constexpr SmbiosField<u16> InstalledSize{0x09};
  static constexpr Field<14, 0> Units{};
  static constexpr Bit<15> UnitIs64Kb{};
  enum class Use : u8 { Instruction = 3, Data = 4 };
  static constexpr SmbiosField<Use> SystemType{0x11};
};

struct MemoryArray {
  static constexpr SmbiosField<u16> DeviceCount{0x0D};
};

struct MemoryDevice {
  static constexpr SmbiosField<u16> ArrayHandle{0x04}, Size{0x0C}, Speed{0x15}, ConfiguredSpeed{0x20};
  static constexpr u16 UnknownSize = 0xFFFF, SeeExtendedSize = 0x7FFF;
  static constexpr Field<14, 0> Units{};
  static constexpr Bit<15> UnitIsKb{};
  static constexpr SmbiosField<u32> ExtendedSize{0x1C};  // in MB
  static constexpr SmbiosString Locator{0x10}, Manufacturer{0x17};
};

struct MemoryRange {
  static constexpr SmbiosField<u32> FirstKb{0x04}, LastKb{0x08};
};

struct Battery {
  static constexpr SmbiosField<u16> SerialNumber{0x10}, ManufactureDate{0x12};
  static constexpr Field<15, 9> YearsSince1980{};
  static constexpr Field<8, 5> Month{};
  static constexpr Field<4, 0> Day{};
};

}  // namespace smbios

template <typename T>
std::optional<T> GetSmbiosField(const SmbiosHeader& record, SmbiosField<T> field) {
  return ReadAt<T>({reinterpret_cast<const u8*>(&record), record.Length}, field.Offset);
}

// String number 0 gives an empty text. None when the field or its string is absent.
inline PoolString GetSmbiosString(const SmbiosHeader& record, SmbiosString field) {
  const auto number = GetSmbiosField(record, SmbiosField<u8>{field.Offset});
  if (!number) return {};
  if (*number == 0) return PoolString::CopyOf(u"");
  std::string_view text = reinterpret_cast<const char*>(&record) + record.Length;
  for (u8 passed = 1; passed < *number && !text.empty(); ++passed) text = text.data() + text.size() + 1;
  return text.empty() ? PoolString{} : Format(u"%s", text);
}

void ForEachSmbiosRecord(const SmbiosProtocol& table, auto visit) {
  const SmbiosHeader* record = nullptr;
  for (u16 handle = SmbiosProtocol::BeforeFirst; !IsError(table.GetNext(&table, &handle, nullptr, &record, nullptr));) {
    visit(*record);
  }
}

}  // namespace vey
