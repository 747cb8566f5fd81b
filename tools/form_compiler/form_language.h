// The words in which setup pages are written. docs/setup_pages.md shows how to use them.
//
//   Checkbox("CD-ROM Boot", Store<BootOptions>.CdRomBoot).Default(1).HiddenIf(Off(Store<PlatformSupport>.CdRom))
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "uefi/ifr.h"
#include "uefi/variables.h"

namespace vey::forms {

// Stands for the var store of this layout. A question names a member of it, and the compiler finds the offset.
template <typename Layout>
inline Layout Store{};

struct StoreDeclaration {
  VariableId Variable;
  VarStoreId Id;
  ByteView Bytes;
};

template <typename Layout>
StoreDeclaration Declare(VarStoreId id) {
  return {Layout::Variable, id, BytesOf(Store<Layout>)};
}

// A member of a Store.
struct Member {
  Member() = default;
  Member(const PlainData auto& member) : Bytes(BytesOf(member)) {}
  ByteView Bytes;
};

struct Condition {
  ifr::Op Test;  // EqIdVal and LessThan compare the member with the value; Not, And and Or take the operands
  Member Tested;
  u16 Value;
  std::vector<Condition> Operands;
};

inline Condition operator!(Condition a) { return {.Test = ifr::Op::Not, .Operands = {std::move(a)}}; }
inline Condition operator&&(Condition a, Condition b) { return {.Test = ifr::Op::And, .Operands = {a, b}}; }
inline Condition operator||(Condition a, Condition b) { return {.Test = ifr::Op::Or, .Operands = {a, b}}; }

inline Condition Is(Member member, u16 value) { return {ifr::Op::EqIdVal, member, value}; }
inline Condition Below(Member member, u16 value) { return {ifr::Op::LessThan, member, value}; }
// A byte can be neither.
inline Condition Off(Member member) { return Is(member, 0); }
inline Condition On(Member member) { return Is(member, 1); }

// English text, or the id of a string that other code knows by number.
using Wording = std::variant<std::string, StringId>;

struct Option {
  u32 Value;
  Wording Text;
};
using Options = std::vector<Option>;

// Options with the values 0, 1, 2 and so on.
inline Options Choices(const std::vector<Wording>& texts) {
  Options options;
  for (const Wording& text : texts) options.push_back({static_cast<u32>(options.size()), text});
  return options;
}

struct Limits {
  u32 Minimum, Maximum, Step = 1;
};

// A line of a page, or a group of lines.
struct Item {
  enum class Kind { Group, Subtitle, Line, Label, Hidden, Link, Action, Checkbox, OneOf, Number, Date, Time };

  Item Default(u32 value) const { return Changed(&Item::DefaultValue, value); }
  // Questions without an id get a free one.
  Item Id(QuestionId id) const { return Changed(&Item::Question, id); }
  // The browser calls the question's handlers.
  Item Callback(QuestionId id) const { return Id(id).Changed(&Item::Flags, Flags | ifr::Flag::Callback); }
  Item NeedsReset() const { return Changed(&Item::Flags, Flags | ifr::Flag::ResetRequired); }

  Item HiddenIf(const Condition& condition) const {
    return Changed(&Item::Hide, Hide ? *Hide || condition : condition);
  }
  Item ShownIf(const Condition& condition) const { return HiddenIf(!condition); }
  Item GreyedIf(const Condition& condition) const {
    return Changed(&Item::Grey, Grey ? *Grey || condition : condition);
  }

  Item Changed(auto field, auto value) const {
    Item copy = *this;
    copy.*field = value;
    return copy;
  }

  Kind What;
  Wording Prompt;
  Member Bound;
  std::optional<Wording> Value;  // of a line
  u16 Target;                    // the form of a link, or the number of a label
  Options Offered;
  Limits Range;
  std::optional<u32> DefaultValue;
  QuestionId Question;
  u8 Flags;
  std::optional<Condition> Hide, Grey;
  std::vector<Item> Children;
};
using Items = std::vector<Item>;

inline Item Group(Items items) { return {.What = Item::Kind::Group, .Children = std::move(items)}; }

// A group of what `make` gives for each index.
inline Item Repeat(usize count, auto make) {
  Items items;
  for (usize index = 0; index < count; ++index) items.push_back(make(index));
  return Group(items);
}

inline Item Subtitle(Wording text) { return {Item::Kind::Subtitle, text}; }
inline Item Line(Wording text) { return {Item::Kind::Line, text}; }
inline Item Line(Wording text, Wording value) { return Line(text).Changed(&Item::Value, value); }
inline Item Label(u16 number) { return {.What = Item::Kind::Label, .Target = number}; }
inline Item Link(Wording text, FormId form) { return {.What = Item::Kind::Link, .Prompt = text, .Target = form}; }
inline Item Action(Wording text, QuestionId id) { return Item{Item::Kind::Action, text}.Callback(id); }

inline Item Checkbox(Wording prompt, Member member) { return {Item::Kind::Checkbox, prompt, member}; }
inline Item OneOf(Wording prompt, Member member, Options options) {
  return {.What = Item::Kind::OneOf, .Prompt = prompt, .Bound = member, .Offered = std::move(options)};
}
inline Item Number(Wording prompt, Member member, Limits range) {
  return {.What = Item::Kind::Number, .Prompt = prompt, .Bound = member, .Range = range};
}

// These two are kept in the real-time clock.
inline Item ClockDate(Wording prompt, ifr::DateValue initial) {
  return Item{Item::Kind::Date, prompt}.Default(std::bit_cast<u32>(initial));
}
inline Item ClockTime(Wording prompt, ifr::TimeValue initial) {
  return Item{Item::Kind::Time, prompt}.Default(
      std::bit_cast<u32>(std::array<u8, 4>{initial.Hour, initial.Minute, initial.Second}));
}

// A browser loads and saves only the bytes that some question covers. This covers a number or a text field without
// showing it; members that a condition tests are covered anyway.
inline Item Hidden(Member member) { return {.What = Item::Kind::Hidden, .Bound = member}; }

struct Form {
  FormId Id;
  Wording Title;
  Items Contents;
};

struct FormSet {
  std::string Name;  // of the array that holds its package
  Guid Id;
  Guid Class;
  u16 ClassNumber;
  Wording Title;
  std::vector<StoreDeclaration> Stores;
  std::optional<Condition> Locked;  // greys out every setting and action
  std::vector<Form> Forms;
};

// The strings that are known by number, in English.
using FixedStrings = std::map<StringId, std::string>;

}  // namespace vey::forms
