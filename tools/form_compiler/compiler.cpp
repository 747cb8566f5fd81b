/*
 * Compiles a form set into a binary HII forms package and a list of the settings in it.
 * FormSetCompiler first checks the ids that the pages give and numbers the settings, then walks
 * forms and items in page order and sends opcodes to an OpcodeWriter, which keeps their lengths
 * and scopes. Conditions test questions by id, so a form starts with hidden questions for those
 * tested members that no setting shows. Texts become ids in a StringTable that the caller passes
 * in, so several form sets can share one. A broken rule ends the compilation with a CompileError.
 */
#include "tools/form_compiler/compiler.h"

#include <fmt/format.h>

namespace vey::forms {
namespace {

using ifr::Op;
using Kind = Item::Kind;

constexpr StringId NoString = 0;
constexpr StringId FirstFreeString = 2;  // 1 is the name of the language
constexpr QuestionId FirstFreeQuestion = 0x5000;

template <typename... Arguments>
void Require(bool holds, fmt::format_string<Arguments...> complaint, Arguments&&... arguments) {
  if (!holds) throw CompileError(fmt::format(complaint, std::forward<Arguments>(arguments)...));
}

std::string NameOf(const Item& item) {
  return std::visit([](const auto& prompt) { return fmt::format("\"{}\"", prompt); }, item.Prompt);
}

void ForEachItem(const Items& items, const auto& visit) {
  for (const Item& item : items) {
    visit(item);
    ForEachItem(item.Children, visit);
  }
}

bool IsSetting(const Item& item) {
  return item.What == Kind::Checkbox || item.What == Kind::OneOf || item.What == Kind::Number;
}

bool IsText(Member member) { return member.Bytes.size() > sizeof(u32); }
// Shifts out the bytes that the member lacks: 1 byte gives 0xFF, 2 give 0xFFFF and 4 give
// 0xFFFFFFFF. It works for 1 to 4 bytes, so text has to be ruled out first.
u32 LargestValue(Member member) { return ~0u >> 8 * (sizeof(u32) - member.Bytes.size()); }
// The type is the base-2 logarithm of the width: 1, 2 and 4 bytes give 0, 1 and 2.
ifr::ValueType TypeOf(Member member) { return static_cast<ifr::ValueType>(std::countr_zero(member.Bytes.size())); }

// What a browser falls back on when none is given.
u32 EffectiveDefault(const Item& item) {
  // A choice falls back on its first option, so it needs at least one. A checkbox is made without
  // a range, which leaves 0.
  return item.DefaultValue.value_or(item.What == Kind::OneOf ? item.Offered.front().Value : item.Range.Minimum);
}

class OpcodeWriter {
 public:
  OpcodeWriter& Put(Op code) {
    last_ = bytes_.size();
    return Add(ifr::OpHeader{code});
  }

  template <typename Body>
  OpcodeWriter& Put(const Body& body) {
    return Put(Body::Code).Add(body);
  }

  // These three change the opcode that was put last.
  OpcodeWriter& Add(const PlainData auto& value) { return AddBytes(BytesOf(value)); }
  OpcodeWriter& AddBytes(ByteView bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // The length is worked out again after each addition, so an opcode can grow piece by piece
    // until the next Put.
    HeaderAt(last_).Length = bytes_.size() - last_;
    return *this;
  }
  // Marks the opcode that was put last, so the call has to come before the next Put.
  void OpenScope() { HeaderAt(last_).OpensScope = true; }

  void CloseScope() { Put(Op::End); }

  // An expression of several opcodes is the scope of its first.
  void Expression(const auto& write) {
    const usize first = bytes_.size();
    write();
    // A single opcode, such as EqIdVal, needs no scope. A LessThan test puts three, so the first
    // is marked and an End follows them.
    if (last_ == first) return;
    HeaderAt(first).OpensScope = true;
    CloseScope();
  }

  std::vector<u8> Package() const {
    const PackageHeader header = HeaderOfPackage(PackageType::Forms, bytes_.size());
    std::vector<u8> package = bytes_;
    package.insert(package.begin(), BytesOf(header).begin(), BytesOf(header).end());
    return package;
  }

 private:
  ifr::OpHeader& HeaderAt(usize offset) { return reinterpret_cast<ifr::OpHeader&>(bytes_[offset]); }

  std::vector<u8> bytes_;
  // An offset and not a pointer, because the vector may move its bytes when it grows.
  usize last_ = 0;
};

class FormSetCompiler {
 public:
  FormSetCompiler(const FormSet& formSet, StringTable& strings)
      : formSet_(formSet), strings_(strings), help_(strings.IdOf("")) {}

  // Runs once for each object, since the sets of ids fill up as it goes. The given ids must be
  // known before free ones are handed out, and the settings numbered before the first condition is
  // written.
  CompiledFormSet Compile() {
    CheckIds();
    NumberQuestions();
    out_.Put(ifr::FormSet{
                 .Id = formSet_.Id, .Title = strings_.IdOf(formSet_.Title), .Help = help_, .Class = formSet_.Class})
        .OpenScope();
    out_.Put(ifr::Extension{.What = ifr::Extension::Kind::Class, .Value = formSet_.ClassNumber});
    out_.Put(ifr::Extension{.What = ifr::Extension::Kind::Subclass});
    for (const auto store : DefaultStores) out_.Put(ifr::DefaultStore{NoString, store});
    for (const StoreDeclaration& store : formSet_.Stores) PutStore(store);
    for (const Form& form : formSet_.Forms) PutForm(form);
    out_.CloseScope();
    return {out_.Package(), settings_};
  }

 private:
  static constexpr std::array DefaultStores = {ifr::DefaultStoreId::Standard, ifr::DefaultStoreId::Manufacturing};

  struct Place {
    VarStoreId Store;
    u16 Offset;
  };

  void CheckIds() {
    std::set<VarStoreId> stores;
    for (const auto& store : formSet_.Stores)
      Require(stores.insert(store.Id).second, "two stores have id {}", store.Id);
    for (const Form& form : formSet_.Forms) {
      // All forms are collected before any opcode is put, so a link may lead to a form that comes
      // later.
      Require(forms_.insert(form.Id).second, "two forms have id {}", form.Id);
      ForEachItem(form.Contents, [&](const Item& item) {
        if (item.Question == 0) return;
        Require(takenIds_.insert(item.Question).second, "{} has the taken id {}", NameOf(item), item.Question);
      });
    }
  }

  // nextId_ stays on the id just given; the next call finds it taken and moves on. If a page has
  // taken 0x5000 itself, the first call returns 0x5001.
  QuestionId FreeId() {
    while (!takenIds_.insert(nextId_).second) ++nextId_;
    return nextId_;
  }

  // Settings get their ids first, since a condition may test one that comes after it.
  void NumberQuestions() {
    for (const Form& form : formSet_.Forms) {
      ForEachItem(form.Contents, [&](const Item& item) {
        if (!IsSetting(item)) return;
        // The right side of an assignment is evaluated first, so IdOf does not yet find an entry
        // for this item. Otherwise it would return the new, zero entry.
        settingIds_[&item] = IdOf(item);
        // When two settings share a member, emplace keeps the first, and conditions test that one.
        shown_.emplace(item.Bound.Bytes.data(), settingIds_[&item]);
      });
    }
  }

  QuestionId IdOf(const Item& item) {
    if (settingIds_.contains(&item)) return settingIds_[&item];
    // An item that is no setting and has no id gets a new one on each call, so ask once for each
    // such item.
    return item.Question != 0 ? item.Question : FreeId();
  }

  Place PlaceOf(Member member, const Item& user) const {
    for (const StoreDeclaration& store : formSet_.Stores) {
      // The offset is the distance between two addresses. For a member that lies before the store
      // it wraps to a huge number, which falls outside the store's bytes just like one past the
      // end.
      const usize offset = reinterpret_cast<usize>(member.Bytes.data()) - reinterpret_cast<usize>(store.Bytes.data());
      if (Slice(store.Bytes, offset, member.Bytes.size())) return {store.Id, static_cast<u16>(offset)};
    }
    throw CompileError(NameOf(user) + " uses a member of no store that the form set declares");
  }

  void PutStore(const StoreDeclaration& store) {
    out_.Put(ifr::VarStore{store.Variable.Vendor, store.Id, static_cast<u16>(store.Bytes.size())});
    // The name follows the fixed part with one byte for each character, of which only the low byte
    // is kept. Each Add lengthens the opcode.
    for (const char16_t character : Text(store.Variable.Name)) out_.Add(static_cast<char>(character));
    out_.Add('\0');
  }

  void PutForm(const Form& form) {
    out_.Put(ifr::Form{form.Id, strings_.IdOf(form.Title)}).OpenScope();
    // Has to come before the items: PutCondition looks up the ids that are given here.
    PutHiddenQuestions(form);
    for (const Item& item : form.Contents) PutItem(item);
    out_.CloseScope();
  }

  // A condition can only test a question. Each form has its own hidden ones, because a browser refreshes only the
  // questions of the open form after a handler has changed an edit buffer.
  void PutHiddenQuestions(const Form& form) {
    hidden_.clear();
    ForEachItem(form.Contents, [&](const Item& item) {
      if (item.What == Kind::Hidden) Hide(item.Bound, item);
      // GreyConditionOf brings in the form set's lock, so the members that the lock tests get
      // questions too.
      for (const auto& condition : {item.Hide, GreyConditionOf(item)}) {
        if (condition) HideTestedMembers(*condition, item);
      }
    });
    // The scope is open only if Hide has put at least one question.
    if (!hidden_.empty()) out_.CloseScope();
  }

  void HideTestedMembers(const Condition& condition, const Item& user) {
    if (condition.Operands.empty()) Hide(condition.Tested, user);
    for (const Condition& operand : condition.Operands) HideTestedMembers(operand, user);
  }

  void Hide(Member member, const Item& user) {
    // Members are told apart by their address. One question for each is enough, be it a setting on
    // some form or a hidden one already put on this form.
    if (shown_.contains(member.Bytes.data()) || hidden_.contains(member.Bytes.data())) return;
    if (hidden_.empty()) {
      // One scope holds all the hidden questions of the form. The first of them opens it, and its
      // constant True keeps them off the page.
      out_.Put(Op::DisableIf).OpenScope();
      out_.Put(Op::True);
    }
    const auto [store, offset] = PlaceOf(member, user);
    const ifr::Question header{NoString, NoString, hidden_[member.Bytes.data()] = FreeId(), store, offset};
    if (IsText(member)) {
      // The maximum counts characters, not bytes: a member of 80 bytes takes 40.
      out_.Put(ifr::String{.Header = header, .MaximumLength = static_cast<u8>(member.Bytes.size() / sizeof(char16_t))});
    } else {
      // The limits span all that the member can hold, so whatever is stored there fits.
      PutWithLimits<ifr::Numeric>(header, member, {0, LargestValue(member)});
    }
    out_.OpenScope();
    out_.CloseScope();
  }

  std::optional<Condition> GreyConditionOf(const Item& item) const {
    const bool editable = IsSetting(item) || item.What == Kind::Action;
    // GreyedIf returns a copy in which the lock is joined to the item's own condition by Or.
    // PutHiddenQuestions and PutItem both ask here, so the members that get questions are the ones
    // that are tested.
    return editable && formSet_.Locked ? item.GreyedIf(*formSet_.Locked).Grey : item.Grey;
  }

  void PutItem(const Item& item) {
    // The order matters for nesting: SuppressIf encloses GrayOutIf, which encloses the item. Each
    // condition that is present needs its own End afterwards.
    const std::pair<Op, std::optional<Condition>> guards[] = {{Op::SuppressIf, item.Hide},
                                                              {Op::GrayOutIf, GreyConditionOf(item)}};
    for (const auto& [code, condition] : guards) {
      if (!condition) continue;
      out_.Put(code).OpenScope();
      out_.Expression([&] { PutCondition(*condition); });
    }
    PutUnguarded(item);
    for (const auto& guard : guards) {
      if (guard.second) out_.CloseScope();
    }
  }

  // In postfix order.
  void PutCondition(const Condition& condition) {
    // For a && !b this gives a, b, Not, And.
    for (const Condition& operand : condition.Operands) PutCondition(operand);
    if (!condition.Operands.empty()) {
      out_.Put(condition.Test);
      return;
    }
    const u8* member = condition.Tested.Bytes.data();
    // A member that no setting shows must have got its question from PutHiddenQuestions for this
    // form; looking up an unknown one would give id 0.
    const QuestionId question = shown_.contains(member) ? shown_[member] : hidden_[member];
    if (condition.Test == Op::EqIdVal) {
      out_.Put(ifr::EqIdVal{question, condition.Value});
    } else {
      // Puts the question's value and then the constant on the stack, for the last opcode to
      // compare.
      out_.Put(Op::QuestionRef1).Add(question).Put(Op::Uint16).Add(condition.Value).Put(condition.Test);
    }
  }

  void PutUnguarded(const Item& item) {
    switch (item.What) {
      case Kind::Group:
        // A group has no opcode of its own. The guards that PutItem has put around it enclose all
        // its children.
        for (const Item& child : item.Children) PutItem(child);
        break;
      // PutHiddenQuestions has put it at the start of the form.
      case Kind::Hidden: break;
      case Kind::Label: out_.Put(ifr::Extension{.What = ifr::Extension::Kind::Label, .Value = item.Target}); break;
      case Kind::Subtitle: out_.Put(ifr::Subtitle{strings_.IdOf(item.Prompt), help_}); break;
      case Kind::Line:
        out_.Put(ifr::TextLine{strings_.IdOf(item.Prompt), help_, item.Value ? strings_.IdOf(*item.Value) : NoString});
        break;
      case Kind::Link:
        Require(forms_.contains(item.Target), "{} leads to form {}, which does not exist", NameOf(item), item.Target);
        out_.Put(ifr::Ref{HeaderOf(item), item.Target});
        break;
      case Kind::Action: out_.Put(ifr::Action{HeaderOf(item), NoString}); break;
      case Kind::Date:
        out_.Put(ifr::Date{HeaderOf(item), ifr::Flag::DateInClock});
        PutDefaults(item, ifr::ValueType::Date, sizeof(ifr::DateValue));
        break;
      case Kind::Time:
        out_.Put(ifr::Time{HeaderOf(item), ifr::Flag::TimeInClock | ifr::Flag::TimeWithoutSeconds});
        PutDefaults(item, ifr::ValueType::Time, sizeof(ifr::TimeValue));
        break;
      default: PutSetting(item);
    }
  }

  ifr::Question HeaderOf(const Item& item) {
    // Store and offset stay zero here; PutSetting fills them in for questions that are bound to a
    // member.
    return {.Prompt = strings_.IdOf(item.Prompt), .Help = help_, .Id = IdOf(item), .Flags = item.Flags};
  }

  void PutSetting(const Item& item) {
    const auto [store, offset] = PlaceOf(item.Bound, item);
    // Has to come before LargestValue and TypeOf are used, which expect a number of at most 4
    // bytes.
    Require(!IsText(item.Bound), "{} is bound to more than a number", NameOf(item));
    settings_.push_back({store, offset, static_cast<u8>(item.Bound.Bytes.size()), EffectiveDefault(item)});
    // The reference stays valid because nothing more is added to settings_ before this method
    // returns.
    Setting& setting = settings_.back();
    ifr::Question header = HeaderOf(item);
    header.Store = store;
    header.Offset = offset;

    if (item.What == Kind::Checkbox) {
      Require(item.Bound.Bytes.size() == 1, "{} is bound to more than a byte", NameOf(item));
      // A checkbox carries its default in a flag, so it gets no Default opcodes.
      out_.Put(ifr::Checkbox{header, EffectiveDefault(item) != 0 ? ifr::Flag::CheckedByDefault : u8{0}});
      setting.Maximum = 1;
    } else if (item.What == Kind::Number) {
      Require(item.Range.Maximum <= LargestValue(item.Bound), "the range of {} does not fit", NameOf(item));
      setting.Minimum = item.Range.Minimum;
      setting.Maximum = item.Range.Maximum;
      PutWithLimits<ifr::Numeric>(header, item.Bound, item.Range);
      PutDefaults(item, TypeOf(item.Bound), item.Bound.Bytes.size());
    } else {
      PutOneOf(item, header, setting);
    }
  }

  void PutOneOf(const Item& item, const ifr::Question& header, Setting& setting) {
    // Needs at least one option, as the smallest and largest of none do not exist.
    const auto [least, most] = std::ranges::minmax(item.Offered, {}, &Option::Value);
    Require(most.Value <= LargestValue(item.Bound), "an option of {} does not fit", NameOf(item));
    setting.Minimum = least.Value;
    setting.Maximum = most.Value;
    std::ranges::transform(item.Offered, std::back_inserter(setting.Choices), &Option::Value);
    // Exactly one option must match: with the values 0, 1 and 1, a default of 1 is refused too.
    Require(std::ranges::count(item.Offered, EffectiveDefault(item), &Option::Value) == 1,
            "the default of {} is not one of its options", NameOf(item));
    PutWithLimits<ifr::OneOf>(header, item.Bound, {least.Value, most.Value, 0});
    out_.OpenScope();
    for (const Option& option : item.Offered) {
      // An empty optional equals no value, so without a given default no option is flagged. The
      // Setting still records the first option as its default.
      const u8 flags =
          std::to_underlying(TypeOf(item.Bound)) | (option.Value == item.DefaultValue ? ifr::Flag::ChosenByDefault : 0);
      out_.Put(ifr::OneOfOption{strings_.IdOf(option.Text), flags, TypeOf(item.Bound)});
      AddValue(option.Value, item.Bound.Bytes.size());
    }
    out_.CloseScope();
  }

  template <typename Body>
  void PutWithLimits(const ifr::Question& header, Member member, Limits limits) {
    out_.Put(Body{header, static_cast<u8>(ifr::Flag::DisplayUnsigned | std::to_underlying(TypeOf(member)))});
    // These follow the fixed part at the member's width: a 2-byte member adds 6 bytes.
    for (const u32 value : {limits.Minimum, limits.Maximum, limits.Step}) AddValue(value, member.Bytes.size());
  }

  void PutDefaults(const Item& item, ifr::ValueType type, usize width) {
    // Opens the scope of the question, which therefore must be the opcode put last.
    out_.OpenScope();
    for (const auto store : DefaultStores) {
      out_.Put(ifr::Default{store, type});
      AddValue(EffectiveDefault(item), width);
    }
    out_.CloseScope();
  }

  // Takes the low bytes, which come first in little-endian order: 0x1234 at width 2 becomes 34 12.
  // The width can be at most 4.
  void AddValue(u32 value, usize width) { out_.AddBytes(BytesOf(value).first(width)); }

  const FormSet& formSet_;
  StringTable& strings_;
  const StringId help_;
  OpcodeWriter out_;
  std::vector<Setting> settings_;

  std::set<FormId> forms_;
  std::set<QuestionId> takenIds_;
  QuestionId nextId_ = FirstFreeQuestion;
  // Keyed by address, so the items must stay where they are while the form set is compiled.
  std::map<const Item*, QuestionId> settingIds_;
  std::map<const u8*, QuestionId> shown_, hidden_;  // by member; the hidden ones are those of the current form
};

}  // namespace

StringTable::StringTable(FixedStrings fixed, const std::set<StringId>& changing) : texts_(std::move(fixed)) {
  // Walks texts_, because `fixed` has been moved from. Of two fixed strings with the same text the
  // lower id is kept, as the map is in order and emplace does not replace.
  for (const auto& [id, text] : texts_) {
    if (!changing.contains(id)) ids_.emplace(text, id);
  }
}

StringId StringTable::IdOf(const Wording& wording) {
  if (const auto* id = std::get_if<StringId>(&wording)) {
    Require(texts_.contains(*id), "string {} has no text", *id);
    return *id;
  }
  // The search for an id starts at the first free one and steps past those in use: with 2 and 3
  // taken, a new text gets 4. A known text keeps its id.
  const auto [known, isNew] = ids_.try_emplace(std::get<std::string>(wording), FirstFreeString);
  if (isNew) {
    while (!texts_.try_emplace(known->second, known->first).second) ++known->second;
  }
  return known->second;
}

CompiledFormSet Compile(const FormSet& formSet, StringTable& strings) {
  try {
    // Texts that were added before a failure stay in the table.
    return FormSetCompiler(formSet, strings).Compile();
  } catch (const CompileError& error) {
    throw CompileError(formSet.Name + ": " + error.what());
  }
}

}  // namespace vey::forms
