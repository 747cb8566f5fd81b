// The internal forms representation: the opcodes of an HII forms package.
#pragma once

#include "uefi/hii.h"

namespace vey {

using FormId = u16;
using QuestionId = u16;
using VarStoreId = u16;

namespace ifr {

enum class Op : u8 {
  Form = 0x01,
  Subtitle = 0x02,
  Text = 0x03,
  OneOf = 0x05,
  Checkbox = 0x06,
  Numeric = 0x07,
  OneOfOption = 0x09,
  SuppressIf = 0x0A,
  Action = 0x0C,
  FormSet = 0x0E,
  Ref = 0x0F,
  EqIdVal = 0x12,
  And = 0x15,
  Or = 0x16,
  Not = 0x17,
  GrayOutIf = 0x19,
  Date = 0x1A,
  Time = 0x1B,
  String = 0x1C,
  DisableIf = 0x1E,
  VarStore = 0x24,
  End = 0x29,
  LessThan = 0x33,
  QuestionRef1 = 0x40,
  Uint16 = 0x43,
  True = 0x46,
  Default = 0x5B,
  DefaultStore = 0x5C,
  Guid = 0x5F,
};

struct OpHeader {
  Op Code;
  u8 Length : 7;  // with this header
  u8 OpensScope : 1;
};

// The first four are also the size codes of numeric and one-of questions.
enum class ValueType : u8 { U8, U16, U32, U64, Boolean, Time, Date };

enum class DefaultStoreId : u16 { Standard, Manufacturing };

namespace Flag {
inline constexpr u8 Callback = 0x04;            // of any question
inline constexpr u8 ResetRequired = 0x10;       // of any question
inline constexpr u8 CheckedByDefault = 0x03;    // of a checkbox, in both default stores
inline constexpr u8 ChosenByDefault = 0x30;     // of an option, in both default stores
inline constexpr u8 DisplayUnsigned = 0x10;     // of a number
inline constexpr u8 DateInClock = 0x10;         // of a date
inline constexpr u8 TimeInClock = 0x10;         // of a time
inline constexpr u8 TimeWithoutSeconds = 0x04;  // of a time
}  // namespace Flag

// What follows the header of each opcode.

struct [[gnu::packed]] FormSet {
  static constexpr Op Code = Op::FormSet;
  vey::Guid Id;
  StringId Title, Help;
  u8 ClassCount = 1;
  vey::Guid Class;
};

struct [[gnu::packed]] DefaultStore {
  static constexpr Op Code = Op::DefaultStore;
  StringId Name;
  DefaultStoreId Id;
};

// Its name follows, in ASCII and terminated.
struct [[gnu::packed]] VarStore {
  static constexpr Op Code = Op::VarStore;
  vey::Guid Vendor;
  VarStoreId Id;
  u16 Size;
};

struct [[gnu::packed]] Form {
  static constexpr Op Code = Op::Form;
  FormId Id;
  StringId Title;
};

struct [[gnu::packed]] Subtitle {
  static constexpr Op Code = Op::Subtitle;
  StringId Prompt, Help;
  u8 Flags;
};

struct [[gnu::packed]] TextLine {
  static constexpr Op Code = Op::Text;
  StringId Prompt, Help, Value;
};

// Every question starts with this.
struct [[gnu::packed]] Question {
  StringId Prompt, Help;
  QuestionId Id;
  VarStoreId Store;  // 0 for none
  u16 Offset = 0xFFFF;
  u8 Flags;
};
static_assert(sizeof(Question) == 11);

struct [[gnu::packed]] Ref {
  static constexpr Op Code = Op::Ref;
  Question Header;
  FormId Target;
};

struct [[gnu::packed]] RefToFormSet {
  static constexpr Op Code = Op::Ref;
  Question Header;
  FormId Target;
  QuestionId TargetQuestion;
  vey::Guid TargetFormSet;
};

struct [[gnu::packed]] Action {
  static constexpr Op Code = Op::Action;
  Question Header;
  StringId Configuration;
};

struct [[gnu::packed]] String {
  static constexpr Op Code = Op::String;
  Question Header;
  u8 MinimumLength, MaximumLength, Flags;
};

// The minimum, maximum and step of a numeric or one-of question follow, each in the question's width.
template <Op TheCode>
struct [[gnu::packed]] QuestionWithFlags {
  static constexpr Op Code = TheCode;
  Question Header;
  u8 Flags;
};
using Checkbox = QuestionWithFlags<Op::Checkbox>;
using Numeric = QuestionWithFlags<Op::Numeric>;
using OneOf = QuestionWithFlags<Op::OneOf>;
using Date = QuestionWithFlags<Op::Date>;
using Time = QuestionWithFlags<Op::Time>;

// The value follows this one and the next.
struct [[gnu::packed]] OneOfOption {
  static constexpr Op Code = Op::OneOfOption;
  StringId Prompt;
  u8 Flags;
  ValueType Type;
};

struct [[gnu::packed]] Default {
  static constexpr Op Code = Op::Default;
  DefaultStoreId Store;
  ValueType Type;
};

struct DateValue {
  u16 Year;
  u8 Month, Day;
};

struct TimeValue {
  u8 Hour, Minute, Second;
};

struct [[gnu::packed]] EqIdVal {
  static constexpr Op Code = Op::EqIdVal;
  QuestionId Id;
  u16 Value;
};

inline constexpr vey::Guid FormExtensionGuid = "0F0B1735-87A0-4193-B266-538C38AF48CE"_guid;

struct [[gnu::packed]] Extension {
  static constexpr Op Code = Op::Guid;
  enum class Kind : u8 { Label = 0, Class = 3, Subclass = 4 };
  vey::Guid Id = FormExtensionGuid;
  Kind What;
  u16 Value;
};

enum class Scope : bool { None, Opens };
inline constexpr OpHeader EndOfScope{Op::End, sizeof(OpHeader)};

// A whole opcode of fixed size.
template <typename Body, Scope ItsScope = Scope::None>
struct [[gnu::packed]] Encoded {
  OpHeader Header{Body::Code, sizeof(OpHeader) + sizeof(Body), ItsScope == Scope::Opens};
  Body Fields;
};

// An opcode of a package that any driver may have made.
struct Opcode {
  Op Code;
  ByteView Bytes;  // with the header

  // Nothing when it is of another kind, or too short for its own.
  template <typename Body>
  std::optional<Body> As() const {
    return Code == Body::Code ? ReadAt<Body>(Bytes, sizeof(OpHeader)) : std::nullopt;
  }
};

// Takes the next opcode. Nothing at the end, or at an opcode whose length cannot be right.
inline std::optional<Opcode> NextOpcode(ByteReader& opcodes) {
  const auto header = ReadAt<OpHeader>(opcodes.Rest());
  if (!header || header->Length < sizeof(OpHeader)) return std::nullopt;
  return opcodes.Take(header->Length).transform([&](ByteView bytes) { return Opcode{header->Code, bytes}; });
}

}  // namespace ifr

// The opcodes of a list's first form set, from its FormSet opcode to the end of its package; NotFound without one.
Result<PoolBytes> ExportFormSetIfr(HiiHandle list);

}  // namespace vey
