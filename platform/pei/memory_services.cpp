/*
 * Supplies the table of callbacks through which memory init reaches ports, MMIO, MSRs, PCI config
 * space, SPD data, the pcode mailbox and the DIMM supply. Simple entries are lambdas or register
 * helpers; the named functions serve those that take several steps. The random state and the time
 * stamp rate live in the services record of Core, so StartMemoryServices has to run before memory
 * init asks for a time or a random number. The SMBus PPI is looked up at each supply request, so a
 * request without that PPI has a defined result.
 */
#include "platform/pei/memory_services.h"

#include "pei/include/pcode_mailbox.h"
#include "pei/include/post_code.h"
#include "platform/pei/core.h"
#include "platform/pei/spd_reader.h"
#include "uefi/pei_ppis.h"

namespace vey::platform {
namespace {

// The PCH drives the reset line of the DRAM.
struct DramResetControl : Register<0xA4> {
  static constexpr Bit<26> Released{};
};

// Returns the completion code; all ones when the mailbox stays busy.
u32 RunPcodeCommand(u32 command) {
  const MmioBlock mchBar = ReadWindow<MchBarAddress>();
  mchBar.Write<PcodeInterface>(With(command, PcodeInterface::Busy(true)));
  // Up to 1000 polls with a microsecond after each, so a stuck mailbox costs about 1 ms.
  for (u32 poll = 0; poll < 1000; ++poll) {
    const u32 answer = mchBar.Read<PcodeInterface>();
    if (!PcodeInterface::Busy.IsSet(answer)) return PcodeInterface::Completion.Get(answer);
    MicrosecondDelay(1);
  }
  return ~0u;
}

// The data register is read even after a timeout, so the value means something only if the status
// is not all ones.
void MailboxRead(u32, u32 command, u32* value, u32* status) {
  *status = RunPcodeCommand(command);
  *value = ReadWindow<MchBarAddress>().Read<PcodeData>();
}

void MailboxWrite(u32, u32 command, u32 value, u32* status) {
  // The data must be in place first, because the command write also sets Busy and so starts the
  // command.
  ReadWindow<MchBarAddress>().Write<PcodeData>(value);
  *status = RunPcodeCommand(command);
}

// Low half first: a register that acts on a write does so on the high half.
u64 Read64(u32 address) {
  // A statement of its own, since C++ does not fix the order in which the operands of | are
  // evaluated.
  const u32 low = MmioRead<u32>(address);
  return u64{MmioRead<u32>(address + 4)} << 32 | low;
}

void Write64(u32 address, u64 value) {
  MmioWrite<u32>(address, static_cast<u32>(value));
  MmioWrite<u32>(address + 4, value >> 32);
}

// The modules' supply comes from a PMBus regulator on the SMBus, in steps of 2^-10 V.
constexpr u32 DimmSupplyAddress = 0x4A;
constexpr u32 VoutCommand = 0x21;

// Serves both directions. The word travels low byte first; a read replaces the two bytes with the
// answer. Empty without the PPI or after a failed transfer.
std::optional<u16> TransferSupplyWord(SmbusOperation operation, u16 steps) {
  const auto smbus = LocatePpi<Smbus2Ppi>();
  if (!smbus) return std::nullopt;
  std::array<u8, 2> data = {static_cast<u8>(steps), static_cast<u8>(steps >> 8)};
  usize length = data.size();
  const Status status =
      (*smbus)->Execute(*smbus, {DimmSupplyAddress}, VoutCommand, operation, false, &length, data.data());
  if (IsError(status)) return std::nullopt;
  return static_cast<u16>(data[0] | data[1] << 8);
}

// Rounds to the nearest millivolt: 1229 steps give 1229512 / 1024 = 1200. Without an answer the
// nominal voltage is reported.
u32 GetDimmVoltage(mem::MemInitContext*, u32 nominalMv) {
  const auto steps = TransferSupplyWord(SmbusOperation::ReadWord, 0);
  return steps ? (*steps * 1000u + 512) / 1024 : nominalMv;
}

// The inverse, also rounded: 1200 mV gives 1229300 / 1000 = 1229 steps. The step count fits its 16
// bits up to 63999 mV.
void SetDimmVoltage(mem::MemInitContext*, u32, u32 requestedMv) {
  TransferSupplyWord(SmbusOperation::WriteWord, static_cast<u16>((requestedMv * 1024 + 500) / 1000));
}

template <typename T>
void Fill(void* destination, u32 count, T value) {
  std::fill_n(static_cast<T*>(destination), count, value);
}

// Seeded, so that a simulated boot can be repeated. A real board uses the processor's generator.
void NextRandom(u32* value) {
  // A reference, so that the new state stays in Core for the next call. Xorshift never leaves
  // zero, so the state must not start there.
  u32& state = Core::Get().Services().Random;
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  *value = state;
}

}  // namespace

void StartMemoryServices() {
  Core& core = Core::Get();
  // The product wraps at 32 bits, and the set low bit keeps the state from being zero: seed 0
  // starts at 1.
  core.Services() = {.TimeStampMhz = TimeStampCounterMhz(), .Random = core.Settings().RandomSeed * 0x9E3779B9 | 1};
}

// With constinit an entry that needed code at start-up would not compile.
constinit const MemInitPlatformCalls MemoryServices = {
    .HostIoRead8 = [](u32 port) { return IoRead<u8>(port); },
    .HostIoRead32 = [](u32 port) { return IoRead<u32>(port); },
    .HostIoWrite8 = [](u32 port, u8 value) { IoWrite<u8>(port, value); },
    .HostIoWrite32 = [](u32 port, u32 value) { IoWrite<u32>(port, value); },
    .HostMmioRead32 = MmioRead<u32>,
    .HostMmioRead64 = Read64,
    .HostMmioWrite8 = MmioWrite<u8>,
    .HostMmioWrite32 = MmioWrite<u32>,
    .HostMmioWrite64 = Write64,
    .HostGetPciCf8Address = PciCf8Address,
    .HostGetPciExpressOffset = [](u8 bus, u8 device, u8 function,
                                  u8 offset) { return PciExpressOffset(bus, device, function) + offset; },
    .HostGetDateTime = [](auto*... fields) { ((*fields = 0), ...); },
    .HostGetTimeMs = [](auto*) { return ReadTimeStampCounter() / (1000 * Core::Get().Services().TimeStampMhz); },
    .HostCopyMem = [](void* to, const void* from, u32 length) { __builtin_memmove(to, from, length); },
    .HostSetMem = Fill<u8>,
    .HostSetMem16 = Fill<u16>,
    .HostSetMem32 = Fill<u32>,
    .HostLShiftU64 = [](u64 value, u32 count) { return value << count; },
    .HostRShiftU64 = [](u64 value, u32 count) { return value >> count; },
    .HostMultU64x64 = [](u64 value, u32 factor) { return value * factor; },
    .HostDivU64x64 =
        [](u64 dividend, u64 divisor, u64* remainder) {
          // The remainder is optional, but the divisor must not be zero.
          if (remainder != nullptr) *remainder = dividend % divisor;
          return dividend / divisor;
        },
    .HostReadSpd = ReadSpd,
    .HostGetRandomNumber32 = NextRandom,
    .HostMailboxRead = MailboxRead,
    .HostMailboxWrite = MailboxWrite,
    .HostGetDimmVoltage = GetDimmVoltage,
    .HostSetDimmVoltage = SetDimmVoltage,
    .HostCheckpoint = [](auto*, u32, void*) { return 0u; },
    .HostPostCode = [](auto*, u16 code) { PostCode(code); },
    .HostReadMsr64 = ReadMsr,
    .HostWriteMsr64 = WriteMsr,
    .HostDramResetControl =
        [](u32 pciExpressBase, u32 level) {
          MmioBlock{pciExpressBase + PciExpressOffset(0, 31, 2)}.Update<DramResetControl>(
              DramResetControl::Released(level));
        },
};

}  // namespace vey::platform
