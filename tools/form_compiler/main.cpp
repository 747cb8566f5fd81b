// compile_forms FOLDER: compiles the setup pages of dxe/setup_pages/forms into three files.
//
//   form_packages.h     the forms packages, for ConfigFormsDriver
//   setup_strings.toml  their strings, for compile_strings.py
//   setup_stores.inc    the var stores and their defaults, for the platform
#include <filesystem>
#include <fstream>

#include <fmt/ranges.h>

#include "dxe/setup_pages/forms/pages.h"
#include "tools/form_compiler/compiler.h"

namespace vey::forms {
namespace {

constexpr std::array Languages = {"en-US", "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA",
                                  "nl-BE", "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW", "ru-RU"};

// A browser need not fall back to English for a single string, so every language gets them all.
std::string StringsFile(const StringTable& strings) {
  std::string file = fmt::format(
      "name = \"SetupStrings\"\nlanguages = {}\nfill_from_english = true\npad_wide_text = true\n[strings]\n",
      Languages);
  for (const auto& [id, text] : strings.All())
    file += fmt::format("String{0} = {{ id = {0}, text = {1:?} }}\n", id, text);
  return file;
}

std::string StoreRow(const StoreDeclaration& store) {
  const Text name = store.Variable.Name;
  const Guid& vendor = store.Variable.Vendor;
  return fmt::format("{{{{u\"{}\", {{{}, {}, {}, {{{}}}}}}}, {}, {}}},\n", std::string(name.begin(), name.end()),
                     vendor.Data1, vendor.Data2, vendor.Data3, fmt::join(vendor.Data4, ", "), store.Id,
                     store.Bytes.size());
}

void Write(const std::filesystem::path& file, const std::string& contents) {
  std::ofstream stream(file);
  if (!(stream << contents).flush()) throw std::runtime_error("cannot write " + file.string());
}

void CompileInto(const std::filesystem::path& folder) {
  StringTable strings(FixedSetupStrings(), ChangingSetupStrings());
  std::map<VarStoreId, std::string> stores;
  std::string packages, settings;
  std::vector<u32> choices;
  for (const FormSet& formSet : {UefiDriversPages(), AdvancedPages(), SecurityPages(), MainPages()}) {
    const CompiledFormSet compiled = Compile(formSet, strings);
    packages += fmt::format("inline constexpr u8 {}[] = {{{}}};\n", formSet.Name, fmt::join(compiled.Package, ","));
    for (const StoreDeclaration& store : formSet.Stores) {
      if (stores.emplace(store.Id, StoreRow(store)).first->second != StoreRow(store)) {
        throw CompileError(fmt::format("{}: another form set has another store of id {}", formSet.Name, store.Id));
      }
    }
    for (const Setting& setting : compiled.Settings) {
      settings += fmt::format("{{{}, {}, {}, {}, {}, {}, {}, {}, {}}},\n", setting.Store, setting.Offset, setting.Width,
                              setting.Default, formSet.Id == SecurityFormSetGuid, setting.Minimum, setting.Maximum,
                              choices.size(), setting.Choices.size());
      choices.insert(choices.end(), setting.Choices.begin(), setting.Choices.end());
    }
  }

  std::string storeRows;
  for (const auto& [id, row] : stores) storeRows += row;
  std::filesystem::create_directories(folder);
  Write(folder / "form_packages.h", "// Made by compile_forms.\n#pragma once\n#include \"base/types.h\"\n" + packages);
  Write(folder / "setup_strings.toml", StringsFile(strings));
  Write(folder / "setup_stores.inc", fmt::format("inline constexpr SetupStore SetupStores[] = {{\n{}}};\n"
                                                 "inline constexpr SetupSetting SetupSettings[] = {{\n{}}};\n"
                                                 "inline constexpr u32 SetupChoices[] = {{{}}};\n",
                                                 storeRows, settings, fmt::join(choices, ", ")));
}

}  // namespace
}  // namespace vey::forms

int main(int count, char** arguments) try {
  if (count != 2) throw std::runtime_error("usage: compile_forms FOLDER");
  vey::forms::CompileInto(arguments[1]);
} catch (const std::exception& error) {
  fmt::print(stderr, "{}\n", error.what());
  return 1;
}
