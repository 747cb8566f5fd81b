// Turns form sets into HII forms packages.
#pragma once

#include <set>
#include <stdexcept>

#include "tools/form_compiler/form_language.h"

namespace vey::forms {

struct CompileError : std::runtime_error {
  using runtime_error::runtime_error;
};

// The strings that all form sets share.
class StringTable {
 public:
  // `changing` are those of the fixed strings that are rewritten at run time: no other text shares their ids.
  StringTable(FixedStrings fixed, const std::set<StringId>& changing);

  StringId IdOf(const Wording& wording);
  const FixedStrings& All() const { return texts_; }

 private:
  FixedStrings texts_;
  std::map<std::string, StringId> ids_;
};

// Bytes that the user can change, the value that they have until then, and the values that the question offers: from
// Minimum to Maximum, and when Choices is not empty, only those.
struct Setting {
  VarStoreId Store;
  u16 Offset;
  u8 Width;
  u32 Default;
  u32 Minimum, Maximum;
  std::vector<u32> Choices;
};

struct CompiledFormSet {
  std::vector<u8> Package;
  std::vector<Setting> Settings;
};

// Throws CompileError for an id used twice, a link to no form, a member of no declared store, a value that its member
// cannot hold, and a string id that has no text.
CompiledFormSet Compile(const FormSet& formSet, StringTable& strings);

}  // namespace vey::forms
