#include "pei/silicon_init/spi/flash_cycle.h"

#include <utility>

#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/spi/spi_registers.h"

namespace vey {
namespace {

constexpr u32 PageSize = 256;
constexpr u32 SectorSize = 4 * KiB;
constexpr u32 BlockSize = 64 * KiB;

// In configuration space.
struct BiosControl : Register<0xDC, u8> {
  static constexpr Bit<0> WriteEnable{};
  static constexpr Field<3, 2> ReadConfiguration{};
  static constexpr Bit<5> SmmWritesOnly{};
  static constexpr u32 Uncached = 1;
};

// In the ACPI I/O block.
struct SmiEnable : Register<0x30> {
  static constexpr Bit<0> Global{};
};

// An SMI handler that used the controller would ruin the cycle under way.
class SmisMasked {
 public:
  explicit SmisMasked(Result<IoBlock> acpi) : acpi_(acpi) {
    if (!acpi_) return;
    saved_ = acpi_->Read<SmiEnable>();
    acpi_->Write<SmiEnable>(With(saved_, SmiEnable::Global(false)));
  }
  ~SmisMasked() {
    if (acpi_) acpi_->Write<SmiEnable>(saved_);
  }

 private:
  Result<IoBlock> acpi_;
  u32 saved_ = 0;
};

// Reads must not come from the controller's cache while the flash changes.
class WritesEnabled {
 public:
  explicit WritesEnabled(u8 biosControl) : readConfiguration_(BiosControl::ReadConfiguration.Get(biosControl)) {
    SpiPci.Update<BiosControl>(BiosControl::WriteEnable(true));
    SpiPci.Update<BiosControl>(BiosControl::ReadConfiguration(BiosControl::Uncached));
  }
  ~WritesEnabled() {
    SpiPci.Update<BiosControl>(BiosControl::WriteEnable(false));
    SpiPci.Update<BiosControl>(BiosControl::ReadConfiguration(readConfiguration_));
  }

 private:
  u32 readConfiguration_;
};

constexpr bool MovesPages(SpiCycle cycle) {
  return cycle == SpiCycle::Read || cycle == SpiCycle::Write || cycle == SpiCycle::ReadSfdp;
}

struct Chunk {
  SpiCycle Cycle;
  u32 Length;
};

// A flash chip wraps round at the end of a page, so no chunk may cross one.
constexpr u32 PageChunkLength(u32 address, u32 remaining) {
  constexpr u32 Quadword = 8;
  const u32 length = std::min({remaining, PageSize - address % PageSize, SpiDataSize});
  return length < Quadword ? length : AlignDown(length, Quadword);
}

Chunk NextChunk(const SpiInstance& spi, SpiCycle cycle, u32 address, u32 remaining) {
  if (MovesPages(cycle)) return {cycle, PageChunkLength(address, remaining)};
  if (cycle != SpiCycle::Erase) return {cycle, remaining};

  const bool onComponent1 = spi.LastComponent != 0 && address >= spi.Component1Base;
  const bool wholeBlocks = address % BlockSize == 0 && remaining % BlockSize == 0;
  if (wholeBlocks && SpiCapabilities::Erases64Kb.IsSet(spi.Capabilities[onComponent1])) {
    return {SpiCycle::Erase64Kb, BlockSize};
  }
  return {SpiCycle::Erase, SectorSize};
}

// The linear address of a request that the controller can carry out.
Result<u32> Locate(const SpiInstance& spi, const SpiRequest& request) {
  const Result<FlashRange> region = SpiGetRegion(spi, request.Region);
  RETURN_IF_ERROR(region);
  const bool inside = request.Address + request.Length <= region->Size;
  const bool possible = request.Cycle == SpiCycle::Erase
                            ? request.Address % SectorSize == 0 && request.Length % SectorSize == 0
                            : MovesPages(request.Cycle) || request.Length <= SpiDataSize;
  if (!inside || !possible) return Failure(Status::InvalidParameter);
  return region->Base + static_cast<u32>(request.Address);
}

class Sequencer {
 public:
  explicit Sequencer(Result<IoBlock> acpi) : registers_(SpiRegisters()), acpi_(acpi) {}

  Status Run(const SpiInstance& spi, const SpiRequest& request) const {
    RETURN_IF_ERROR(WaitUntilIdle());
    const Result<u32> start = Locate(spi, request);
    RETURN_IF_ERROR(start);

    for (u32 done = 0; done < request.Length;) {
      const Chunk chunk = NextChunk(spi, request.Cycle, *start + done, request.Length - done);
      if (request.Source != nullptr) Load({request.Source + done, chunk.Length});
      RETURN_IF_ERROR(RunCycle(chunk, *start + done));
      if (request.Destination != nullptr) Unload({request.Destination + done, chunk.Length});
      done += chunk.Length;
    }
    return Status::Success;
  }

 private:
  Status RunCycle(Chunk chunk, u32 address) const {
    registers_.Write<SpiFlashAddress>(SpiFlashAddress::Linear(address));
    registers_.Update<SpiCycleControl>(SpiCycleControl::BytesMinusOne(chunk.Length - 1) |
                                       SpiCycleControl::Type(chunk.Cycle) | SpiCycleControl::Go(true));
    const Result<u32> control = WaitUntilIdle();
    return control && !SpiCycleControl::Error.IsSet(*control) ? Status::Success : Status::DeviceError;
  }

  // Returns the control register as the last cycle left it. Gives up after six seconds.
  Result<u32> WaitUntilIdle() const {
    constexpr u32 MaxPauses = 600'000;
    for (u32 pause = 0; pause < MaxPauses; ++pause) {
      if (const u32 control = registers_.Read<SpiCycleControl>(); !SpiCycleControl::InProgress.IsSet(control)) {
        registers_.Write<SpiCycleControl>(SpiCycleControl::Done(true) | SpiCycleControl::Error(true));
        return control;
      }
      Pause();
    }
    return Failure(Status::DeviceError);
  }

  void Pause() const {
    constexpr u32 PauseUs = 10;
    constexpr u32 PauseTicks = 36;
    if (!acpi_) return MicrosecondDelay(PauseUs);
    const u32 start = acpi_->Read<PmTimer>();
    while (PmTimer::Ticks.Get(acpi_->Read<PmTimer>() - start) < PauseTicks) {
    }
  }

  void Load(ByteView bytes) const {
    const MmioBlock data = registers_.At(SpiDataOffset);
    const bool byDwords = bytes.size() % sizeof(u32) == 0;
    for (u32 offset = 0; offset < bytes.size(); offset += byDwords ? sizeof(u32) : 1) {
      byDwords ? data.Write<u32>(offset, LeadingDword(bytes.subspan(offset))) : data.Write<u8>(offset, bytes[offset]);
    }
  }

  void Unload(MutableBytes bytes) const {
    const MmioBlock data = registers_.At(SpiDataOffset);
    const bool byDwords = bytes.size() % sizeof(u32) == 0;
    ByteWriter writer(bytes);
    for (u32 offset = 0; offset < bytes.size(); offset += byDwords ? sizeof(u32) : 1) {
      byDwords ? writer.Write(data.Read<u32>(offset)) : writer.Write(data.Read<u8>(offset));
    }
  }

  MmioBlock registers_;
  Result<IoBlock> acpi_;
};

}  // namespace

Result<FlashRange> SpiGetRegion(const SpiInstance& spi, FlashRegion region) {
  if (region > FlashRegion::WholeFlash) return Failure(Status::InvalidParameter);
  if (region == FlashRegion::WholeFlash) return FlashRange{0, spi.TotalSize};

  const u32 bounds = SpiRegisters().At(std::to_underlying(region) * sizeof(u32)).Read<SpiRegion>();
  const u32 first = SpiRegion::Base.Get(bounds);
  const u32 last = SpiRegion::Limit.Get(bounds);
  if (last < first) return Failure(Status::DeviceError);
  return FlashRange{first * SectorSize, (last - first + 1) * SectorSize};
}

Status SpiFlashCycle(const SpiInstance& spi, const SpiRequest& request) {
  const Result<IoBlock> acpi = AcpiRegisters();
  const SmisMasked masked(acpi);
  if (request.Cycle != SpiCycle::Write && request.Cycle != SpiCycle::Erase) return Sequencer(acpi).Run(spi, request);

  const u8 biosControl = SpiPci.Read<BiosControl>();
  if (BiosControl::SmmWritesOnly.IsSet(biosControl)) return Status::AccessDenied;
  const WritesEnabled enabled(biosControl);
  return Sequencer(acpi).Run(spi, request);
}

}  // namespace vey
