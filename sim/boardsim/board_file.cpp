/*
 * Turns a TOML file into the description of a simulated board and the firmware settings that go
 * with it. The document is walked from the root, with a reader for each table that converts
 * values, checks them and remembers which keys were asked for. The hardware is read first, then
 * the policy, which is laid over the default settings. Any mistake is thrown as an InputError that
 * names the place in the file, so no board is returned half read.
 */
#include "sim/boardsim/board_file.h"

#include <bit>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "pei/memory_init/spd/frequency.h"
#include "platform/pei/default_settings.h"
#include "sim/board/pci_card.h"
#include "sim/board/spd_builder.h"
#include "sim/boardsim/input_error.h"

namespace sim {
namespace {

// Makes the exception and leaves throwing to the caller. The region's path may be dereferenced
// because the document is parsed from a named file.
InputError Expected(const toml::source_region& where, std::string_view what) {
  return InputError(fmt::format("{}:{}: expected {}", *where.path, where.begin.line, what));
}

// Reads the keys of one table, and refuses those that nobody asked for.
class TableReader {
 public:
  // The check for unknown keys has to come after readKeys, since only then is known_ complete. It
  // follows that a key which readKeys asks for only under some condition is refused when that
  // condition does not hold. Nested tables get a reader of their own, so a key known in one table
  // is not thereby known in another.
  static void Read(const toml::table& table, auto readKeys) {
    TableReader reader(table);
    readKeys(reader);
    for (const auto& [key, value] : table) {
      if (!reader.known_.contains(key.str()))
        throw Expected(key.source(), fmt::format("no key \"{}\" here", key.str()));
    }
  }

  template <typename T>
  T Required(std::string_view key) {
    return Convert<T>(Need(key), key);
  }

  // The fallback stands in for an absent key only; one that is present with a wrong type or range
  // is still an error.
  template <typename T>
  T Optional(std::string_view key, T fallback) {
    const toml::node* node = Find(key);
    return node != nullptr ? Convert<T>(*node, key) : fallback;
  }

  void Table(std::string_view key, auto readKeys) { ReadNode(Need(key), key, readKeys); }

  // Every [[key]] table, if any.
  void Tables(std::string_view key, auto readKeys) {
    const toml::node* node = Find(key);
    if (node == nullptr) return;
    // A single [key] table is not an array, so it is refused here instead of being taken for a
    // list of one.
    if (!node->is_array()) throw Expected(node->source(), fmt::format("[[{}]] tables", key));
    for (const toml::node& element : *node->as_array()) ReadNode(element, key, readKeys);
  }

  // Reports a rule that goes beyond a value's type, at the place of the key's value. If the key is
  // absent the complaint is that it is missing, so a fallback passed to Optional should itself
  // satisfy the check.
  void Check(bool holds, std::string_view key, std::string_view what) {
    if (!holds) throw Expected(Need(key).source(), fmt::format("{} for \"{}\"", what, key));
  }

 private:
  explicit TableReader(const toml::table& table) : table_(table) {}

  static void ReadNode(const toml::node& node, std::string_view key, auto readKeys) {
    if (!node.is_table()) throw Expected(node.source(), fmt::format("a table for \"{}\"", key));
    Read(*node.as_table(), readKeys);
  }

  // Notes the key even when the table lacks it. All lookups go through here, which is what keeps
  // Read from refusing a key that is in use.
  const toml::node* Find(std::string_view key) {
    known_.emplace(key);
    return table_.get(key);
  }

  const toml::node& Need(std::string_view key) {
    const toml::node* node = Find(key);
    if (node == nullptr) throw Expected(table_.source(), fmt::format("a key \"{}\"", key));
    return *node;
  }

  // Picks the conversion by T: bool and string need exactly that TOML type, integers need a TOML
  // integer in range, and anything else is treated as an array of fixed size. T must then offer
  // size(), indexing and value_type, and arrays of arrays work by recursion.
  template <typename T>
  static T Convert(const toml::node& node, std::string_view key) {
    const auto wrong = [&](std::string_view what) {
      return Expected(node.source(), fmt::format("{} for \"{}\"", what, key));
    };
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string>) {
      if (!node.is<T>()) throw wrong(std::is_same_v<T, bool> ? "true or false" : "a string");
      return *node.value<T>();
    } else if constexpr (std::is_integral_v<T>) {
      // Testing the type first means that 3.0 is refused rather than rounded, and that the value
      // read next is there. For u8, 255 passes and 256 does not.
      if (!node.is_integer() || !std::in_range<T>(*node.value<i64>())) {
        throw wrong(fmt::format("a number from 0 to {}", std::numeric_limits<T>::max()));
      }
      return static_cast<T>(*node.value<i64>());
    } else {
      T values;
      // The length must match exactly, so a short list is an error and is not filled up with
      // zeros. Errors inside an element point at that element.
      if (!node.is_array() || node.as_array()->size() != values.size())
        throw wrong(fmt::format("{} values", values.size()));
      for (usize i = 0; i < values.size(); ++i) values[i] = Convert<typename T::value_type>((*node.as_array())[i], key);
      return values;
    }
  }

  const toml::table& table_;
  std::set<std::string, std::less<>> known_;
};

void ReadChips(TableReader& root, Description& hardware) {
  root.Table("processor", [&](TableReader& keys) {
    // The values are matched to the fields by position, so their order has to follow
    // ProcessorDescription. Braces evaluate from left to right, so the first missing key in this
    // order is the one reported.
    hardware.Processor = {keys.Required<u32>("signature"),
                          keys.Required<u16>("host_bridge_id"),
                          keys.Required<u8>("cores"),
                          keys.Required<u8>("threads_per_core"),
                          keys.Optional<u16>("graphics_id", 0x5912),
                          keys.Optional<bool>("txt", false),
                          keys.Optional<bool>("memory_overclocking", false),
                          keys.Optional<u8>("tseg_kept_mb", 0)};
    keys.Check(hardware.Processor.TsegKeptMb <= 64, "tseg_kept_mb", "a number of MB from 0 to 64");
    // CPUID leaf 1 counts the logical processors in a byte.
    const unsigned cores = hardware.Processor.Cores;
    const unsigned threads = hardware.Processor.ThreadsPerCore;
    keys.Check(cores >= 1, "cores", "a number from 1 to 255");
    keys.Check(threads == 1 || threads == 2, "threads_per_core", "1 or 2");
    // 127 cores with two threads make 254 and pass; 128 make 256 and do not. The product is taken
    // in unsigned, where two u8 values cannot overflow.
    keys.Check(cores * threads <= 255, "cores", "at most 255 logical processors");
  });
  root.Table("pch", [&](TableReader& keys) {
    hardware.Pch = {keys.Required<u16>("lpc_id"), keys.Required<u8>("revision"),
                    keys.Optional<bool>("p2sb_hidden", false)};
  });
}

void ReadCards(TableReader& root, PegDescription& peg) {
  root.Tables("graphics_card", [&](TableReader& keys) {
    const u8 speed = keys.Required<u8>("generation");
    const u8 width = keys.Required<u8>("lanes");
    keys.Check(speed >= 1 && speed <= 3, "generation", "1, 2 or 3");
    keys.Check(std::has_single_bit(width) && width <= 16, "lanes", "1, 2, 4, 8 or 16");
    // Cards fill the slots in the order of the file. A fourth finds no empty one, and the check
    // throws before the iterator is dereferenced.
    const auto slot = std::ranges::find(peg.Cards, false, &std::optional<CardDescription>::has_value);
    keys.Check(slot != peg.Cards.end(), "lanes", "at most three cards");
    *slot = GraphicsCard(speed, width);
  });
  // The slots share the lanes by how many of them are in use.
  if (peg.Cards[1]) peg.Bifurcation = peg.Cards[2] ? 0 : 2;
}

ModuleSpec ReadModuleSpec(TableReader& keys) {
  const std::map<std::string, DramType> types = {
      {"ddr4", DramType::Ddr4}, {"ddr3l", DramType::Ddr3}, {"lpddr3", DramType::Lpddr3}};
  const auto type = types.find(keys.Required<std::string>("technology"));
  // Has to come before the first use of type->second, as an unknown name leaves type at the end of
  // the map.
  keys.Check(type != types.end(), "technology", "ddr4, ddr3l or lpddr3");
  const bool lpddr3 = type->second == DramType::Lpddr3;

  // Reads a key that must be present and accepts only the listed values, which the error message
  // repeats.
  const auto oneOf = [&](std::string_view key, const std::vector<unsigned>& allowed) {
    const unsigned value = keys.Required<u16>(key);
    keys.Check(std::ranges::count(allowed, value) != 0, key, fmt::format("one of {}", fmt::join(allowed, ", ")));
    return value;
  };
  // For LPDDR3 the key is never asked for, so a file that gives it is refused as having an unknown
  // key. For the others, 0 or no key means no XMP profile, and any other value must be one of the
  // speed bins.
  const bool hasXmp = !lpddr3 && keys.Optional<u16>("xmp_speed", 0) != 0;
  return {
      .Type = type->second,
      .Speed = oneOf("speed", SpeedBins(type->second)),
      .Ranks = oneOf("ranks", {1, 2}),
      .DeviceWidth = lpddr3 ? oneOf("device_width", {16, 32}) : oneOf("device_width", {8, 16}),
      .DensityGbit = oneOf("density_gbit", {2, 4, 8, 16}),
      .Ecc = keys.Optional("ecc", false),
      .Mirrored = keys.Optional("mirrored", false),
      .Soldered = keys.Optional("soldered", false),
      .XmpSpeed = hasXmp ? oneOf("xmp_speed", SpeedBins(type->second)) : 0,
  };
}

void ReadMemory(TableReader& root, Description& hardware) {
  root.Tables("dimm", [&](TableReader& keys) {
    const u8 slot = keys.Required<u8>("slot");
    // The range test comes first and guards the index. A slot that an earlier table has filled is
    // refused too.
    keys.Check(slot < SlotCount && !hardware.Slots[slot], "slot", "a free slot from 0 to 3");
    ModuleSpec spec = ReadModuleSpec(keys);
    // Gives each module a serial number of its own, from 1 for slot 0 to 4 for slot 3.
    spec.Serial = slot + 1;
    hardware.Slots[slot] = BuildModule(spec);
  });
  root.Tables("wiring", [&](TableReader& keys) {
    const u8 channel = keys.Required<u8>("channel");
    keys.Check(channel < hardware.Wiring.size(), "channel", "0 or 1");
    hardware.Wiring[channel] = {keys.Required<vey::DqsMap>("dqs_map"), keys.Required<vey::CaByteMap>("ca_byte_map")};
  });
}

// By PEG port: whether the policy enables it, and the most lanes and the fastest generation that each may use, 0
// for no limit.
void ReadPegLimits(TableReader& keys, vey::SaPcieConfig& pcie) {
  using Limits = std::array<u8, 3>;
  // Limits{} is all zeros, so leaving out the key limits no port.
  const Limits widths = keys.Optional("peg_width_limit", Limits{});
  const Limits speeds = keys.Optional("peg_speed_limit", Limits{});
  keys.Check(
      std::ranges::all_of(widths, [](u8 lanes) { return lanes == 0 || (std::has_single_bit(lanes) && lanes <= 8); }),
      "peg_width_limit", "0, 1, 2, 4 or 8 lanes");
  keys.Check(std::ranges::all_of(speeds, [](u8 speed) { return speed <= 3; }), "peg_speed_limit", "0, 1, 2 or 3");
  const auto enabled = keys.Optional("peg_enabled", std::array{true, true, true});
  auto& flags = pcie.Flags;  // whose defaults leave the limits 0
  for (unsigned port = 0; port < widths.size(); ++port) {
    // Only a port that is switched off is touched; the others keep what the default policy says.
    if (!enabled[port]) flags.PegPorts = vey::With(u32{flags.PegPorts}, vey::SaPcieConfig::PortEnable[port](0));
    // The policy codes x1 to x8 as 1 to 4.
    const u32 widthCode = widths[port] != 0 ? std::countr_zero(widths[port]) + 1 : 0;
    flags.PegSettings |= vey::SaPcieConfig::PortWidthLimit[port](widthCode);
    flags.PegPorts |= vey::SaPcieConfig::PortMaxSpeed[port](speeds[port]);
  }
}

// The integrated graphics device's stolen memory and the GTT's memory, in megabytes, as the policy codes them: data
// memory in units of 32 MB up to code 0xEF, or from 4 to 60 MB in steps of 4 as codes 0xF0 to 0xFE; the GTT's 2, 4
// or 8 MB as codes 1 to 3.
void ReadGraphics(TableReader& keys, vey::GraphicsPreMemConfig& graphics) {
  constexpr u32 LargestInSteps = 0xEF * 32;
  const u16 stolenMb = keys.Optional<u16>("graphics_stolen_mb", 32);
  // 32 is also a multiple of 4, but is left to the coarse code. Excluding 0 matters as well, since
  // 0xEF + 0 would be the code for the largest size.
  const bool inSmallSteps = stolenMb % 4 == 0 && stolenMb > 0 && stolenMb < 64 && stolenMb != 32;
  keys.Check(inSmallSteps || (stolenMb % 32 == 0 && stolenMb <= LargestInSteps), "graphics_stolen_mb",
             "0, 4 to 60 in steps of 4, or a multiple of 32 up to 7648");
  // 4 MB becomes 0xF0 and 60 MB becomes 0xFE, while 64 MB becomes 2 and 7648 MB becomes 0xEF.
  graphics.Flags.StolenSizeCode = inSmallSteps ? 0xEF + stolenMb / 4 : stolenMb / 32;

  const u8 gttMb = keys.Optional<u8>("graphics_gtt_mb", 8);
  keys.Check(gttMb == 2 || gttMb == 4 || gttMb == 8, "graphics_gtt_mb", "2, 4 or 8");
  // The power of two is the code itself: 2, 4 and 8 give 1, 2 and 3.
  graphics.GttSizeCode = std::countr_zero(gttMb);
}

// A core ratio turns the processor's overclocking on, and system agent offsets that of the system agent.
void ReadOverclocking(TableReader& keys, vey::platform::PolicyBlocks& policy) {
  auto& core = policy.Get<vey::CpuOverclockConfig>();
  core.CoreMaxRatio = keys.Optional<u8>("core_max_ratio", 0);
  core.CoreOffsetMv = keys.Optional<i16>("core_voltage_offset_mv", 0);
  // A voltage offset without a ratio is stored but leaves Enable off.
  core.Flags.Enable = core.CoreMaxRatio != 0;
  // Domains 0, 1, 2, 4 and 6.
  const auto limits = keys.Optional("pcode_limits", std::array<u8, 5>{});
  keys.Check(std::ranges::all_of(limits, [](u8 limit) { return limit <= 63; }), "pcode_limits", "values from 0 to 63");
  core.Flags.Domain0Limit = limits[0];
  // The first limit lives in the flags and the other four here, in the order of the file's list.
  core.Limits = {limits[1], limits[2], limits[3], limits[4]};

  // Domains 1, 3 and 4.
  auto& systemAgent = policy.Get<vey::SaOverclockConfig>();
  const auto offsets = keys.Optional("sa_voltage_offsets_mv", std::array<i16, 3>{});
  // One offset other than 0, negative ones included, is enough to turn this on.
  systemAgent.Flags.Enable = std::ranges::any_of(offsets, [](i16 offset) { return offset != 0; });
  systemAgent.Domain1.OffsetMv = offsets[0];
  systemAgent.Domain3.OffsetMv = offsets[1];
  systemAgent.Domain4OffsetMv = offsets[2];
}

void ReadPolicy(TableReader& keys, vey::platform::Settings& settings) {
  vey::platform::PolicyBlocks& policy = settings.Policy;
  // With the current value as the fallback, a file without this key keeps the default targets.
  settings.Comp.Targets = keys.Optional("comp_targets", settings.Comp.Targets);
  // The policy names one of eight board layouts.
  const u8 boardType = keys.Required<u8>("board_type");
  keys.Check(boardType <= 7, "board_type", "a number from 0 to 7");
  policy.Get<vey::HostBridgePreMemConfig>().BoardType = boardType;

  auto& security = policy.Get<vey::CpuSecurityPreMemConfig>();
  security.Flags.TxtEnable = keys.Optional<bool>("txt", false);
  // A PRMRR is a base and a mask, so from 32 MB on its size is a power of two; 1 MB is a size of its own.
  const u16 prmrrMb = keys.Optional<u16>("prmrr_mb", 0);
  // 48 fails as it is not a power of two, and 16 as it is below 32. The test for 0 and 1 comes
  // first because neither fits the second rule.
  keys.Check(prmrrMb <= 1 || (std::has_single_bit(prmrrMb) && prmrrMb >= 32 && prmrrMb <= 1024), "prmrr_mb",
             "0, 1, or a power of two from 32 to 1024");
  // Widened first, since the product is far beyond u16; the largest, 1024 MB, is 2^30 bytes and
  // fits in u32.
  security.PrmrrSize = u32{prmrrMb} * vey::MiB;
  if (keys.Optional<bool>("peg_preset_search", false)) {
    constexpr u32 PresetSearchMode = 2;
    auto& flags = policy.Get<vey::SaPcieConfig>().Flags;
    for (unsigned port = 0; port < 3; ++port)
      flags.PegSettings |= vey::SaPcieConfig::PortEqMode[port](PresetSearchMode);
  }

  ReadPegLimits(keys, policy.Get<vey::SaPcieConfig>());
  ReadGraphics(keys, policy.Get<vey::GraphicsPreMemConfig>());
  ReadOverclocking(keys, policy);
  // Two fixed commands of the BIOS mailbox, 0x36 and 0x24.
  auto& cpu = policy.Get<vey::CpuPreMemConfig>();
  cpu.Flags.SendMailbox36 = cpu.Flags.SendMailbox24 = keys.Optional("bios_mailbox_commands", false);

  vey::MemoryConfig& memory = policy.Get<vey::MemoryConfig>();
  memory.Profile = keys.Optional("xmp", false) ? vey::MemoryProfile::Xmp1 : vey::MemoryProfile::Standard;
  // The firmware takes a limit that it cannot make for its slowest rate, so a slip here would only show as a DIMM that
  // does not run.
  const u16 rateLimit = keys.Optional<u16>("data_rate_limit", 0);
  // 0 skips the lookup and stands for no limit. For any other value an empty result means that the
  // rate does not exist.
  const auto namedRate = rateLimit != 0 ? vey::mem::DataRateNamed(rateLimit) : std::optional<u32>(0);
  // The message is built even when the check holds, so NearestDataRate is called for every file,
  // also with 0.
  keys.Check(namedRate.has_value(), "data_rate_limit",
             fmt::format("0 or a data rate that the controller makes (the nearest is {})",
                         vey::mem::NearestDataRate(rateLimit)));
  // What is stored is the lookup's result, not the number from the file. The check above has made
  // sure there is one.
  memory.DdrFreqLimit = static_cast<u16>(*namedRate);
  memory.CommandVrefOption = keys.Optional<u8>("command_vref_option", 0);
  memory.TwoPassMode = keys.Optional("two_passes", false) ? vey::TwoPassMode::Both : vey::TwoPassMode::Off;
  memory.LpddrChipSelectMap = keys.Optional<u8>("lpddr_chip_select_map", 0);
  // Two factors in thousandths of the DIMMs' supply, for the pcode's two DIMM power limits.
  memory.DimmPowerFactors = keys.Optional("dimm_power_factors", memory.DimmPowerFactors);
  // Follows from the factors, including the default ones, so setting all of them to 0 is how a
  // file turns the limits off.
  memory.DimmPowerLimitEnable = std::ranges::any_of(memory.DimmPowerFactors, [](u16 factor) { return factor != 0; });
  memory.MailboxSettings = keys.Optional("ddr_mailbox_settings", memory.MailboxSettings);
  keys.Check(std::ranges::all_of(memory.MailboxSettings, [](u8 setting) { return setting <= 7; }),
             "ddr_mailbox_settings", "values from 0 to 7");
}

}  // namespace

BoardFile ReadBoardFile(const std::filesystem::path& path) {
  // Catches a missing file or a directory before the parser sees it, as there is no line to name
  // for those.
  if (!std::filesystem::is_regular_file(path)) throw InputError(path.string() + ": cannot be read");
  toml::table document;
  try {
    document = toml::parse_file(path.string());
  } catch (const toml::parse_error& error) {
    // Gives syntax errors the same path and line form as the errors from Expected.
    throw InputError(fmt::format("{}:{}: {}", path.string(), error.source().begin.line, error.description()));
  }

  // The board takes its name from the file: one called desk.toml gives desk.
  BoardFile board{.Hardware = {.Name = path.stem()}, .Settings = vey::platform::DefaultSettings()};
  TableReader::Read(document, [&](TableReader& root) {
    ReadChips(root, board.Hardware);
    ReadCards(root, board.Hardware.Peg);
    ReadMemory(root, board.Hardware);
    root.Table("policy", [&](TableReader& keys) { ReadPolicy(keys, board.Settings); });
  });
  // The board maker's policy tells the firmware what its host bridge keeps of TSEG.
  board.Settings.Policy.Get<vey::HostBridgePreMemConfig>().TsegHiddenSize =
      board.Hardware.Processor.TsegKeptMb * vey::MiB;
  return board;
}

}  // namespace sim
