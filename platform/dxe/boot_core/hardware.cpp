// Both stand-ins take the place of a protocol of the stock firmware, and pass on to it what is not theirs.
#include "dxe/include/boot_policy.h"
#include "dxe/include/guids.h"
#include "platform/dxe/boot_core/services.h"
#include "uefi/cpu_io.h"
#include "uefi/variables.h"

namespace vey::platform {
namespace {

constexpr u16 CmosIndexPort = 0x72;
constexpr u16 CmosDataPort = 0x73;

// A variable is its battery.
struct UpperCmos {
  static constexpr VariableId Variable{u"UpperCmos", VeyVariableGuid};
  std::array<u8, 128> Bytes;
};

struct CpuIoStandIn {
  CpuIoProtocol* Stock;
  CpuIoProtocol Own;
  UpperCmos Cmos;
  u8 Index;
};

Status ReadPort(CpuIoProtocol*, u32 width, u64 port, usize count, void* buffer) {
  auto& io = BootState<CpuIoStandIn>();
  if (port != CmosDataPort) return io.Stock->Io.Read(io.Stock, width, port, count, buffer);
  *static_cast<u8*>(buffer) = io.Cmos.Bytes[io.Index];
  return Status::Success;
}

Status WritePort(CpuIoProtocol*, u32 width, u64 port, usize count, void* buffer) {
  auto& io = BootState<CpuIoStandIn>();
  if (port != CmosIndexPort && port != CmosDataPort) return io.Stock->Io.Write(io.Stock, width, port, count, buffer);
  const u8 value = *static_cast<u8*>(buffer);
  if (port == CmosIndexPort) {
    io.Index = value % io.Cmos.Bytes.size();
    return Status::Success;
  }
  io.Cmos.Bytes[io.Index] = value;
  return WriteVariable(UpperCmos::Variable, VariableAttribute::FirmwareOnly, BytesOf(io.Cmos));
}

struct PcdStandIn {
  PcdProtocol* Stock;
  PcdProtocol Own;
  PoolArray<usize> TrueTokens;  // no two of ours have the same number
};

// The stock firmware has its own meaning for the tokens without a space, and knows nothing of our spaces.
bool IsOurs(const Guid* space) {
  return space == nullptr || *space == MemoryTypeTokenSpace || *space == PrebootAuthTokenSpace ||
         *space == SetupEntryTokenSpace;
}

bool GetBool(const Guid* space, usize token) {
  const auto& pcds = BootState<PcdStandIn>();
  return IsOurs(space) ? std::ranges::count(pcds.TrueTokens, token) != 0 : pcds.Stock->GetBool(space, token);
}

Status SetBool(const Guid* space, usize token, bool value) {
  auto& pcds = BootState<PcdStandIn>();
  if (!IsOurs(space)) return pcds.Stock->SetBool(space, token, value);
  pcds.TrueTokens.EraseIf([=](usize other) { return other == token; });
  return value ? pcds.TrueTokens.Append(token) : Status::Success;
}

Status SetPtr(const Guid* space, usize token, usize* size, const void* buffer) {
  return IsOurs(space) ? Status::Success : BootState<PcdStandIn>().Stock->SetPtr(space, token, size, buffer);
}

// Makes `own` a copy of the stock protocol, installs it in its place, and returns the stock one.
template <typename Protocol>
Protocol* Supplant(Protocol& own) {
  const Handle owner = HandlesWith(Protocol::Id)[0];
  Protocol* stock = ProtocolOf<Protocol>(owner);
  own = *stock;
  Boot().ReinstallProtocolInterface(owner, &Protocol::Id, stock, &own);
  return stock;
}

}  // namespace

void InstallHardwareStandIns() {
  auto& io = BootState<CpuIoStandIn>();
  // A bank that the operating system could have left would carry a fast boot or a hot key that nobody pressed; it
  // goes, so that the first write makes ours.
  const auto cmos = ReadOwnerVariableAs<UpperCmos>();
  if (StatusOf(cmos) == Status::SecurityViolation) DeleteVariable(UpperCmos::Variable);
  io.Cmos = cmos.value_or(UpperCmos{});
  io.Stock = Supplant(io.Own);
  io.Own.Io = {ReadPort, WritePort};

  auto& pcds = BootState<PcdStandIn>();
  pcds.Stock = Supplant(pcds.Own);
  pcds.Own.GetBool = GetBool;
  pcds.Own.SetBool = SetBool;
  pcds.Own.SetPtr = SetPtr;
}

}  // namespace vey::platform
