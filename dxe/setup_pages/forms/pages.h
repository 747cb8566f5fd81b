// The setup pages. This folder is compiled into a host tool, which makes the packages that the driver holds.
#pragma once

#include <set>

#include "dxe/include/setup_forms.h"
#include "dxe/include/variables/advanced.h"
#include "dxe/include/variables/flags.h"
#include "dxe/include/variables/main.h"
#include "dxe/include/variables/security.h"
#include "dxe/setup_pages/dialog_strings.h"
#include "dxe/setup_pages/string_slots.h"
#include "tools/form_compiler/form_language.h"

namespace vey::forms {

FormSet MainPages();
FormSet SecurityPages();
FormSet AdvancedPages();
FormSet UefiDriversPages();

FixedStrings FixedSetupStrings();
std::set<StringId> ChangingSetupStrings();

// Forms of the Advanced pages that have files of their own.
Form BuiltInDevicesForm();
Form PortsForm();
Form ChipsetForm();
Form RootPortsForm();

// Stores that most pages test.
inline auto& Platform = Store<PlatformSupport>;
inline auto& Session = Store<SetupMiscMemFlags>;
inline auto& Factory = Store<FactoryConfigFlags>;

inline Wording Slot(u32 slot) { return SetupStringSlots.at(slot).Id; }
inline Wording Fixed(SetupText text) { return std::to_underlying(text); }
inline Item BlankLine() { return Subtitle(Fixed(SetupText::Empty)); }

// Another driver may insert questions here.
inline Item Insertion(u16 label, u16 end = FormLabel::End) { return Group({Label(label), Label(end)}); }

inline Form Confirmation(FormId id, const Wording& title, const Item& yes) {
  return {id, title, {yes, Link("No", RootForm)}};
}

}  // namespace vey::forms
