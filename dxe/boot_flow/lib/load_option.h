// One Boot#### or Driver#### variable.
#pragma once

#include "base/field.h"
#include "dxe/boot_flow/lib/path_queries.h"
#include "uefi/text.h"
#include "uefi/variables.h"

namespace vey {

enum class LoadOptionType : u32 { Boot, Driver };

struct LoadOptionAttribute {
  static constexpr Bit<0> Active{};
  static constexpr Bit<8> Application{};
  static constexpr Field<12, 8> Category{};
};

enum class OptionClass : u8 { Other, Removable, Fixed };

// The last eight bytes of every option that we write. Other software's options read as if their flags were 0.
struct LoadOptionTail {
  static constexpr u32 OurSignature = Signature32("ISVY");
  static constexpr Bit<0> MakerCreated{};  // stays when its device is missing
  static constexpr Bit<1> Frozen{};        // a maker's option that is neither restored nor renamed
  static constexpr Bit<2> Rebound{};       // stands in for the option of the disk that it lies on
  static constexpr Field<10, 3> Class{};
  static constexpr Field<26, 11> Group{};
  static constexpr Bit<27> Forbidden{};
  u32 Flags = 0;
  u32 Signature = OurSignature;
};

// A record owns its three buffers, and destroying it frees them: that is all FreeLoadOption would do, so there is no
// such call, and a list of them (BootOptionList) frees each record and then its array, as FreeBootOptions would.
struct BootLoadOption {
  std::optional<u16> OptionNumber;  // none until it is stored
  LoadOptionType OptionType = LoadOptionType::Boot;
  u32 Attributes = 0;
  PoolString Description;
  PoolPath FilePath;
  PoolBytes OptionalData;
  LoadOptionTail Tail;
  bool BootNext = false;

  // What the last attempt to boot it left.
  vey::Status Status = vey::Status::Success;
  PoolBytes ExitData;

  DevicePath Path() const { return FilePath; }
  bool IsActive() const { return LoadOptionAttribute::Active.IsSet(Attributes); }
  bool IsForBooting() const { return LoadOptionAttribute::Category.Get(Attributes) == 0; }  // not an application
  bool IsMakerCreated() const { return LoadOptionTail::MakerCreated.IsSet(Tail.Flags); }
  bool IsFrozen() const { return IsMakerCreated() && LoadOptionTail::Frozen.IsSet(Tail.Flags); }
  bool IsMakerManaged() const { return IsMakerCreated() && !IsFrozen(); }
  OptionClass Class() const { return static_cast<OptionClass>(LoadOptionTail::Class.Get(Tail.Flags)); }

  // Null unless the legacy BIOS boots it.
  const BbsNode* Bbs() const { return Path().First<BbsNode>(); }
  bool IsLegacy(BbsDeviceType type) const { return Bbs() != nullptr && Bbs()->DeviceType == type; }
  std::optional<u16> BbsIndex() const { return Bbs() != nullptr ? ReadAt<u16>(OptionalData) : std::nullopt; }
};

inline bool NameSameDevice(const BootLoadOption& a, const BootLoadOption& b) {
  return a.Description.View() == b.Description.View() && DevicePathEqual(a.Path(), b.Path());
}

inline bool IsLegacyNetworkOption(const BootLoadOption& option) { return option.IsLegacy(BbsDeviceType::Network); }
inline bool IsNetworkOption(const BootLoadOption& option) {
  return IsLegacyNetworkOption(option) || IsIpNetworkOption(option.Path());
}

// An active boot option without a number, holding copies of its parts.
Result<BootLoadOption> InitLoadOption(Text description, DevicePath path, ByteView optionalData = {},
                                      OptionClass optionClass = OptionClass::Other);

// The name of an option's variable, or of its backup.
class OptionVariable {
 public:
  explicit OptionVariable(u16 number, LoadOptionType type = LoadOptionType::Boot);
  static OptionVariable Backup(u16 number);

  operator VariableId() const { return {name_.data(), vendor_}; }

 private:
  OptionVariable(Text format, u16 number, const Guid& vendor);

  std::array<char16_t, sizeof("Boot00000000")> name_;
  Guid vendor_;
};

// Whether a read failed for a reason that says nothing about what is stored.
constexpr bool IsPassingError(Status status) {
  return IsError(status) && status != Status::NotFound && status != Status::InvalidParameter &&
         status != Status::BadBufferSize;
}

bool IsValidLoadOptionVariable(ByteView data);

// NotFound when it is absent, InvalidParameter when it is malformed. The name gives the type and the number.
Result<BootLoadOption> VariableToLoadOption(const VariableId& id);
inline Result<BootLoadOption> GetBootOptionByNumber(u16 number) { return VariableToLoadOption(OptionVariable(number)); }

Status LoadOptionToVariable(const BootLoadOption& option);

// Copies Boot####(from) to the backup of number `to`.
Status BackupBootOption(u16 from, u16 to);

// Puts a valid backup in the place of its option, and only then deletes it.
Status RestoreBootOption(u16 number);

}  // namespace vey
