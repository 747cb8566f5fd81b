#include "dxe/boot_flow/lib/load_option.h"

#include "dxe/include/guids.h"

namespace vey {
namespace {

// The description, the path list, the optional data and the tail follow.
struct [[gnu::packed]] LoadOptionHeader {
  u32 Attributes;
  u16 FilePathListLength;
};

struct StoredOption {
  u32 Attributes;
  Text Description;
  DevicePath Path;
  ByteView OptionalData;
  LoadOptionTail Tail;
};

std::optional<StoredOption> ParseLoadOption(ByteView data) {
  ByteReader reader(data);
  const auto header = reader.Read<LoadOptionHeader>();
  if (!header) return std::nullopt;

  const Text description = UpToTerminator(
      std::span(reinterpret_cast<const char16_t*>(reader.Rest().data()), reader.Rest().size() / sizeof(char16_t)));
  if (!reader.Take((description.size() + 1) * sizeof(char16_t))) return std::nullopt;
  const auto path = reader.Take(header->FilePathListLength).and_then(DevicePath::Parse);
  if (!path) return std::nullopt;

  StoredOption option{header->Attributes, description, *path, reader.Rest()};
  if (reader.Rest().size() >= sizeof(LoadOptionTail)) {
    const usize tailOffset = reader.Rest().size() - sizeof(LoadOptionTail);
    if (const auto tail = ReadAt<LoadOptionTail>(reader.Rest(), tailOffset);
        tail->Signature == LoadOptionTail::OurSignature) {
      option.Tail = *tail;
      option.OptionalData = reader.Rest().first(tailOffset);
    }
  }
  return option;
}

// UEFI names its options in upper case.
u16 HexDigitValue(char16_t digit) {
  if (digit >= u'0' && digit <= u'9') return digit - u'0';
  return digit >= u'A' && digit <= u'F' ? digit - u'A' + 10 : 0;
}

u16 NumberInName(Text name, LoadOptionType type) {
  constexpr usize Digits = 4;
  const usize first = Text(type == LoadOptionType::Boot ? u"Boot" : u"Driver").size();
  u16 number = 0;
  for (usize at = first; at < first + Digits && at < name.size(); ++at) number = number * 16 + HexDigitValue(name[at]);
  return number;
}

Status CopyLoadOption(const VariableId& from, const VariableId& to) {
  const auto source = ReadVariable(from);
  RETURN_IF_ERROR(source);
  if (!IsValidLoadOptionVariable(source->Data)) return Status::InvalidParameter;
  return WriteVariable(to, VariableAttribute::All, source->Data);
}

}  // namespace

Result<BootLoadOption> InitLoadOption(Text description, DevicePath path, ByteView optionalData,
                                      OptionClass optionClass) {
  PoolString ownDescription = PoolString::CopyOf(description);
  auto ownPath = PoolPath::CopyOf(path);
  auto ownData = PoolBytes::CopyOf(optionalData);
  if (!ownDescription || !ownPath || !ownData) return Failure(Status::OutOfResources);
  return BootLoadOption{.Attributes = LoadOptionAttribute::Active(true),
                        .Description = std::move(ownDescription),
                        .FilePath = std::move(*ownPath),
                        .OptionalData = std::move(*ownData),
                        .Tail = {LoadOptionTail::Class(optionClass)}};
}

OptionVariable::OptionVariable(Text format, u16 number, const Guid& vendor) : vendor_(vendor) {
  FormatInto(name_, format, {number});
}

OptionVariable::OptionVariable(u16 number, LoadOptionType type)
    : OptionVariable(type == LoadOptionType::Boot ? u"Boot%04x" : u"Driver%04x", number, GlobalVariableGuid) {}

OptionVariable OptionVariable::Backup(u16 number) { return {u"Boot%08x", number, VeyVariableGuid}; }

bool IsValidLoadOptionVariable(ByteView data) { return ParseLoadOption(data).has_value(); }

Result<BootLoadOption> VariableToLoadOption(const VariableId& id) {
  const auto variable = ReadVariable(id);
  RETURN_IF_ERROR(variable);
  const auto stored = ParseLoadOption(variable->Data);
  if (!stored) return Failure(Status::InvalidParameter);

  auto option = InitLoadOption(stored->Description, stored->Path, stored->OptionalData);
  RETURN_IF_ERROR(option);
  option->OptionType = id.Name[0] == u'B' ? LoadOptionType::Boot : LoadOptionType::Driver;
  option->OptionNumber = NumberInName(id.Name, option->OptionType);
  option->Attributes = stored->Attributes;
  option->Tail = stored->Tail;
  return option;
}

Status LoadOptionToVariable(const BootLoadOption& option) {
  const ByteView description = ElementBytes(option.Description.View());
  const ByteView path = option.Path().Bytes();
  if (!option.OptionNumber || !std::in_range<u16>(path.size())) return Status::InvalidParameter;
  const auto data = PoolBytes::Allocate(sizeof(LoadOptionHeader) + description.size() + sizeof(char16_t) + path.size() +
                                        option.OptionalData.size() + sizeof(LoadOptionTail));
  RETURN_IF_ERROR(data);

  ByteWriter writer(*data);
  writer.Write(LoadOptionHeader{option.Attributes, static_cast<u16>(path.size())});
  writer.Append(description);
  writer.Write(u'\0');
  writer.Append(path);
  writer.Append(option.OptionalData);
  writer.Write(option.Tail);
  return WriteVariable(OptionVariable(*option.OptionNumber, option.OptionType), VariableAttribute::All, *data);
}

Status BackupBootOption(u16 from, u16 to) { return CopyLoadOption(OptionVariable(from), OptionVariable::Backup(to)); }

Status RestoreBootOption(u16 number) {
  RETURN_IF_ERROR(CopyLoadOption(OptionVariable::Backup(number), OptionVariable(number)));
  DeleteVariable(OptionVariable::Backup(number));
  return Status::Success;
}

}  // namespace vey
