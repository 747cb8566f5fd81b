// docs/variables.md prints the inventory of variables as the code holds it.
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "dxe/include/variable_inventory.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

std::string VendorName(const VariableRow& row) {
  const Text name = row.Name;
  if (name.starts_with(u'*') || name.starts_with(u'?')) return "the store's";
  if (row.Vendor == GlobalVariableGuid) return "UEFI global";
  if (row.Vendor == VeyVariableGuid) return "`VeyVariableGuid`";
  if (row.Vendor == FactoryDataGuid) return "`FactoryDataGuid`";
  if (row.Vendor == BornOnDateGuid) return "`BornOnDateGuid`";
  const Guid& g = row.Vendor;
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.Data1, g.Data2,
                     g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                     g.Data4[7]);
}

std::string ReaderNames(u8 readers) {
  constexpr std::pair<u8, const char*> Names[] = {{VariableReader::BootFlow, "boot flow"},
                                                  {VariableReader::Menu, "startup menu"},
                                                  {VariableReader::Setup, "setup pages"},
                                                  {VariableReader::Platform, "platform"}};
  std::string text;
  for (const auto& [reader, name] : Names) {
    if ((readers & reader) != 0) text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text;
}

std::string AttributeNames(u32 attributes) {
  if (attributes == 0) return "others'";
  std::string text;
  for (const auto& [bit, name] : {std::pair{VariableAttribute::NonVolatile, "NV"},
                                  {VariableAttribute::BootService, "BS"},
                                  {VariableAttribute::Runtime, "RT"}}) {
    if ((attributes & bit) != 0) text += (text.empty() ? "" : "+") + std::string(name);
  }
  return text;
}

std::string NameText(const VariableRow& row) {
  const Text name = row.Name;
  if (name == u"*") return "every other var store";
  std::string text(name.begin(), name.end());
  if (text.starts_with('*')) return "a var store's name + `" + text.substr(1) + "`";
  if (text.starts_with('?')) return text == "?" ? "another driver's var store" : "its name + `" + text.substr(1) + "`";
  return "`" + text + "`";
}

std::string Table() {
  constexpr const char* Reach[] = {"cannot reach it", "remade at each start", "can write it"};
  std::string table =
      "| variable | vendor | read by | ours | the OS | decides | how the reader checks it, and why that is sound |\n"
      "|---|---|---|---|---|---|---|\n";
  for (const VariableRow& row : VariableInventory) {
    table +=
        fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", NameText(row), VendorName(row), ReaderNames(row.Readers),
                    AttributeNames(row.Attributes), Reach[u8(row.Reach)], row.Decides, row.Check);
  }
  return table;
}

TEST(VariableInventory, IsPrintedInTheDocs) {
  std::ifstream file(SOURCE_DIR "/docs/variables.md");
  std::stringstream docs;
  docs << file.rdbuf();
  constexpr std::string_view Start = "<!-- the inventory -->\n", End = "<!-- end of the inventory -->";
  const std::string text = docs.str();
  const usize from = text.find(Start), to = text.find(End);
  ASSERT_NE(from, text.npos);
  ASSERT_NE(to, text.npos);
  EXPECT_EQ(text.substr(from + Start.size(), to - from - Start.size()), Table());
}

TEST(VariableInventory, NamesEachVariableOnce) {
  for (const VariableRow& row : VariableInventory) {
    usize same = 0;
    for (const VariableRow& other : VariableInventory)
      same += Text(row.Name) == other.Name && row.Vendor == other.Vendor;
    EXPECT_EQ(same, 1) << Narrow(row.Name);
  }
  EXPECT_EQ(FindVariableRow({u"Boot00A1", GlobalVariableGuid})->Name, Text(u"Boot####"));
  EXPECT_EQ(FindVariableRow({u"Boot00a1", GlobalVariableGuid}), nullptr);
  EXPECT_EQ(FindVariableRow({u"VEY_TAGS", VeyVariableGuid})->Name, Text(u"*"));
  EXPECT_EQ(FindVariableRow({u"VEY_MUD_CUSTOM_BS", FactoryDataGuid})->Name, Text(u"*_CUSTOM_BS"));
  EXPECT_EQ(FindVariableRow({u"VEY_TAGS", GlobalVariableGuid}), nullptr);
}

}  // namespace
}  // namespace vey
