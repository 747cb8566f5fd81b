#include "dxe/setup_pages/processor_lines.h"

#include "base/hardware.h"
#include "dxe/include/variables/flags.h"

namespace vey {
namespace {

using smbios::Cache;
using smbios::Processor;

struct ProcessorSlots {
  u32 Cache, Version, Speed, Stepping, Microcode;
};

ProcessorSlots GetProcessorSlots(u32 index) {
  return {SetupSlot::CacheSize + index, SetupSlot::ProcessorType + index, SetupSlot::ProcessorSpeed + index,
          SetupSlot::ProcessorStepping + index, SetupSlot::Microcode + index};
}

// That of the running processor.
PoolString DescribeMicrocode() {
  constexpr u32 RevisionMsr = 0x8B, SignatureLeaf = 1;
  constexpr Field<63, 32> Revision{};
  const auto platform = ReadVariableAs<PlatformSupport>();
  if (!platform) return {};
  if (!platform->ManagementEngine) return Format(u"%016x", ReadMsr(RevisionMsr));

  // On the processors that come with a Management Engine, CPUID loads the revision into the register.
  WriteMsr(RevisionMsr, 0);
  Cpuid(SignatureLeaf);
  return Format(u"%08x", Revision.Get(ReadMsr(RevisionMsr)));
}

// Of the last cache that has the handle or the use; 0 without one.
u32 SizeInKb(std::span<const SmbiosHeader* const> caches, std::optional<u16> handle,
             std::optional<Cache::Use> use = {}) {
  u16 size = 0;
  for (const SmbiosHeader* cache : caches) {
    if (u16{cache->Handle} == handle || (use && GetSmbiosField(*cache, Cache::SystemType) == use)) {
      size = GetSmbiosField(*cache, Cache::InstalledSize).value_or(0);
    }
  }
  return Cache::Units.Get(size) * (Cache::UnitIs64Kb.IsSet(size) ? 64 : 1);
}

// In the largest unit that divides it.
PoolString FormatCacheSize(u32 kilobytes) {
  constexpr std::array Units = {u" KB", u" MB", u" GB"};
  usize unit = 0;
  u32 amount = kilobytes;
  for (; unit + 1 < Units.size() && amount % 1024 == 0; ++unit) amount /= 1024;
  return Format(u"%d%s", amount, amount != 0 ? Units[unit] : u"");
}

}  // namespace

bool ProcessorLines::RecordPair::Add(const SmbiosHeader& record) {
  if (Count == Records.size()) return false;
  Records[Count++] = &record;
  return true;
}

void ProcessorLines::AddProcessor(const SmbiosHeader& record) {
  const ProcessorSlots slots = GetProcessorSlots(processors_.Count);
  if (!processors_.Add(record)) return;
  WriteSlot(writer_, slots.Version, GetSmbiosString(record, Processor::Version));
  if (const auto signature = GetSmbiosField(record, Processor::Signature)) {
    WriteSlot(writer_, slots.Stepping, Format(u"%02x", Processor::Stepping.Get(*signature)));
  }
  if (const auto speed = GetSmbiosField(record, Processor::CurrentSpeed)) {
    WriteSlot(writer_, slots.Speed, Format(u"%04d MHz", *speed));
  }
  WriteSlot(writer_, slots.Microcode, DescribeMicrocode());
}

void ProcessorLines::AddCache(const SmbiosHeader& record) {
  const auto configuration = GetSmbiosField(record, Cache::Configuration);
  if (!configuration) return;
  const u32 level = Cache::LevelMinusOne.Get(*configuration) + 1;
  if (level == 1)
    (GetSmbiosField(record, Cache::SystemType) == Cache::Use::Data ? level1Data_ : level1Other_).Add(record);
  if (level == 2) level2_.Add(record);
  if (level == 3) level3_.Add(record);
}

// A processor names only one of its two level 1 caches, so those also match by their use.
PoolString ProcessorLines::DescribeCaches(const SmbiosHeader& processor) const {
  const auto level1Handle = GetSmbiosField(processor, Processor::L1Handle);
  const PoolString level1 = FormatCacheSize(SizeInKb(level1Data_.All(), level1Handle, Cache::Use::Data) +
                                            SizeInKb(level1Other_.All(), level1Handle, Cache::Use::Instruction));
  const PoolString level2 = FormatCacheSize(SizeInKb(level2_.All(), GetSmbiosField(processor, Processor::L2Handle)));
  const PoolString level3 = FormatCacheSize(SizeInKb(level3_.All(), GetSmbiosField(processor, Processor::L3Handle)));
  return level1 && level2 && level3 ? Format(u"%s / %s / %s", level1, level2, level3) : PoolString{};
}

void ProcessorLines::Finish() const {
  WriteFlags(VeyCpuFlags{.ProcessorPresent = {processors_.Count > 0, processors_.Count > 1}});
  for (u32 index = 0; const SmbiosHeader* processor : processors_.All()) {
    WriteSlot(writer_, GetProcessorSlots(index++).Cache, DescribeCaches(*processor));
  }
}

}  // namespace vey
