/*
 * Models flash cycles started through registers, with the flash held as a sparse map of 4 KiB
 * sectors. A write of Go makes Start log the cycle and Run carry it out at once, but Control shows
 * InProgress for 15 µs of the board's clock. The first read of Control after that turns it into
 * Done or Error, so firmware has to poll. The constructor hangs this on register hooks and writes
 * the flash descriptor that DescriptorData reads back.
 */
#include "sim/board/spi.h"

namespace sim {
namespace {

constexpr u32 Bar = 0x10;
constexpr u32 BiosControl = 0xDC;  // bit 0 allows writes

constexpr u32 Control = 0x04;
enum ControlBit : u32 { Done = 1, Error = 2, InProgress = 1 << 5, StatusLock = 1 << 11, Go = 1 << 16 };
constexpr u32 Address = 0x08;
constexpr u32 Data = 0x10;
constexpr u32 DataBytes = 0x40;
constexpr u32 Regions = 0x54;
constexpr u32 DescriptorSelect = 0xB4;
constexpr u32 DescriptorData = 0xB8;
constexpr u32 Capabilities = 0xC4;
constexpr u32 Erases64Kb = 1 << 29;
constexpr u32 StrapLock = 0xF0;
constexpr u32 StrapControl = 0xF4;
constexpr u32 StrapOverride = 0xF8;

enum CycleType : u32 { Read, Write = 2, EraseSector, EraseBlock, ReadSfdp, ReadId, WriteStatus, ReadStatus };

constexpr u32 PageSize = 0x100;
constexpr u32 SectorSize = 0x1000;
constexpr u32 BlockSize = 0x10000;
constexpr u64 CycleNs = 15'000;

// In the flash descriptor.
constexpr u32 SignatureAndMap = 0x10;
constexpr u32 Components = 0x30;

// The end is exclusive, but the register holds the last sector: 0x200000 to 0x800000 gives
// 0x07FF0200.
constexpr u32 RegionBounds(u32 base, u32 end) { return (end / SectorSize - 1) << 16 | base / SectorSize; }

}  // namespace

Spi::Spi(Board& board)
    : Function(board.Get<Pci>().Add(31, 5, 0xA1248086, 0x0C800000)),
      Registers(board.NewRegisters(0x1000)),
      board_(board),
      clock_(board.Clock()) {
  Function.DefineBar(Bar, 0x1000);
  // Bit 0 starts clear, so writes and erases fail until firmware sets it.
  Function.Config.Define(BiosControl, {.Default = 0x08});
  WriteDescriptor();
  ModelStrapOverride();

  // A cycle takes its address and data when it starts; they must stay put until it has ended.
  const auto mustStayPut = [this](u32 offset) {
    Registers.OnWrite(offset, [this](auto) {
      if (clock_.NowNs() < busyUntilNs_) board_.ProtocolFault("SPI: address or data written while a cycle runs");
    });
  };
  mustStayPut(Address);
  for (u32 offset = Data; offset < Data + DataBytes; offset += 4) mustStayPut(offset);
  // Go is not stored, so the hook below looks for it in the written bits.
  Registers.Define(Control, {.ReadOnly = InProgress | Go, .ClearOnOne = Done | Error});
  Registers.OnWrite(Control, [this](RegisterFile::Written written) {
    Registers[Control] |= written.Old & StatusLock;
    if (!(written.Bits & Go)) return;
    if (clock_.NowNs() < busyUntilNs_) return board_.ProtocolFault("SPI: a cycle started while another runs");
    Start();
  });
  Registers.OnRead(Control, [this] {
    // The exclusive or clears InProgress, known to be set, and sets the outcome, known to be clear
    // since Start.
    if (Registers[Control] & InProgress && clock_.NowNs() >= busyUntilNs_) Registers[Control] ^= InProgress | outcome_;
  });
  Registers.OnRead(DescriptorData, [this] {
    const u32 select = Registers[DescriptorSelect];
    // Section 0 reads the signature and map, any other the components; bits 11 to 2 pick a dword
    // within it.
    const u32 address = (Bits(select, 14, 12) == 0 ? SignatureAndMap : Components) + (select & 0xFFC);
    Registers[DescriptorData] = 0;
    for (u32 index = 0; index < 4; ++index) Registers[DescriptorData] |= u32{Byte(address + index)} << 8 * index;
  });
}

void Spi::WriteDescriptor() {
  constexpr u32 PchStrapDwords = 0x42, CpuStrapDwords = 3;
  StoreDword(SignatureAndMap, 0x0FF0A55A);
  StoreDword(SignatureAndMap + 4, Components / 16);
  StoreDword(SignatureAndMap + 8, PchStrapDwords << 24 | PchStraps / 16 << 16);
  StoreDword(SignatureAndMap + 12, CpuStrapDwords << 8 | CpuStraps / 16);
  StoreDword(Components, 0xF4);
  // Straps must be stored as zeros, since flash left alone reads all ones.
  for (u32 index = 0; index < PchStrapDwords; ++index) StoreDword(PchStraps + 4 * index, 0);
  for (u32 index = 0; index < CpuStrapDwords; ++index) StoreDword(CpuStraps + 4 * index, 0);

  // The base, 0x7FFF, lies above the end, 0, which makes the region empty.
  constexpr u32 Unused = 0x7FFF;
  constexpr u32 Bounds[] = {RegionBounds(0, SectorSize),
                            RegionBounds(BiosBase, FlashSize),
                            RegionBounds(SectorSize, BiosBase),
                            Unused,
                            Unused,
                            Unused};
  for (u32 region = 0; region < std::size(Bounds); ++region) {
    Registers.Define(Regions + 4 * region, {.Default = Bounds[region], .ReadOnly = ~0u});
  }
  Registers.Define(Capabilities, {.Default = Erases64Kb});
}

void Spi::FitTwoComponents() {
  // Run divides an address by this, so 0x400000 and up belong to component 1, the one whose
  // capability register keeps the 64 KiB erase.
  componentSize_ = FlashSize / 2;
  Byte(SignatureAndMap + 5) = 1;
  StoreDword(Components, 0x33);
  Registers.Define(Capabilities, {});
  Registers.Define(Capabilities + 4, {.Default = Erases64Kb});
}

// The override lasts while there is power; the lock, until any reset.
void Spi::ModelStrapOverride() {
  Registers.OnWrite(StrapLock, [this](RegisterFile::Written written) { Registers[StrapLock] |= written.Old; });
  for (const u32 offset : {StrapControl, StrapOverride}) {
    Registers.Define(offset, {.Sticky = ~0u, .Survives = ResetKind::Global});
    Registers.OnWrite(offset, [this, offset](RegisterFile::Written written) {
      // The write has already landed when the hook runs, so under the lock the old value is put
      // back.
      if (BitSet(Registers[StrapLock], 0)) Registers[offset] = written.Old;
    });
  }
}

bool Spi::Decode(Cycle& cycle) {
  const auto base = Function.MemoryBase(Bar);
  return base && Registers.Decode(cycle, Space::Memory, *base);
}

u8& Spi::Byte(u32 address) {
  // A sector comes into being, filled with ones, on its first access, even a read. The reference
  // holds until that sector is erased.
  return sectors_.try_emplace(address / SectorSize, SectorSize, 0xFF).first->second[address % SectorSize];
}

void Spi::StoreDword(u32 address, u32 value) {
  for (u32 index = 0; index < 4; ++index) Byte(address + index) = value >> 8 * index;
}

void Spi::Start() {
  const u32 control = Registers[Control];
  const FlashCycle& cycle =
      Cycles.emplace_back(Bits(control, 20, 17), Bits(Registers[Address], 26, 0), Bits(control, 29, 24) + 1);
  outcome_ = cycle.Address < FlashSize && Run(cycle) ? Done : Error;
  Registers[Control] = (control & ~(Done | Error)) | InProgress;
  busyUntilNs_ = clock_.NowNs() + CycleNs;
}

bool Spi::Run(const FlashCycle& cycle) {
  const auto [type, address, length] = cycle;
  const bool changesFlash = type == Write || type == EraseSector || type == EraseBlock;
  if (changesFlash && !BitSet(Function.Config[BiosControl], 0)) return false;

  const u32 component = address / componentSize_;
  if (type == EraseSector) return Erase(address, SectorSize);
  if (type == EraseBlock) return Registers[Capabilities + 4 * component] & Erases64Kb && Erase(address, BlockSize);

  const std::array<u8, 3> id{0x7E, 0x40, static_cast<u8>(0x16 + component)};
  u8* data = reinterpret_cast<u8*>(&Registers[Data]);
  for (u32 index = 0; index < length; ++index) {
    // A chip wraps round at the end of the page.
    const u32 at = address / PageSize * PageSize + (address + index) % PageSize;
    switch (type) {
      case Read: data[index] = Byte(at); break;
      // Programming can only turn ones into zeros; getting ones back takes an erase.
      case Write: Byte(at) &= data[index]; break;
      case ReadSfdp: data[index] = at % componentSize_ < 4 ? "SFDP"[at % componentSize_] : 0xFF; break;
      case ReadId: data[index] = id[index % id.size()]; break;
      case WriteStatus: StatusRegister = data[0]; break;
      case ReadStatus: data[index] = StatusRegister; break;
      default: return false;
    }
  }
  return true;
}

bool Spi::Erase(u32 address, u32 size) {
  // Rounds down to the start of the block: 0x12345 with 64 KiB gives sector 16, and sectors 16 to
  // 31 go. Dropping them is enough, as Byte makes them anew with ones.
  const u32 first = address / size * size / SectorSize;
  sectors_.erase(sectors_.lower_bound(first), sectors_.lower_bound(first + size / SectorSize));
  return true;
}

}  // namespace sim
