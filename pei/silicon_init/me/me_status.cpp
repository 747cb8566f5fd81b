#include "pei/silicon_init/me/me_status.h"

#include "base/bits.h"
#include "pei/silicon_init/me/heci_link.h"

namespace vey {
namespace {

// The answer of GetMeStatus. Its flags are named for the bits of status 1 that they copy.
struct Summary {
  static constexpr Field<3, 0> State{};
  static constexpr Bit<7> Bit9{};
  static constexpr Bit<8> Bit24{};
  static constexpr Bit<9> Bit11{};
  static constexpr u32 Ready = 0;
  static constexpr u32 NotReady = 15;
};

constexpr u32 SummarizeState(u32 status) {
  constexpr u32 StatesPassedOn = BitAt(1) | BitAt(2) | BitAt(6) | BitAt(7);
  const u32 state = MeStatus1::CurrentState.Get(status);
  if (state == MeStatus1::Running && MeStatus1::ErrorCode.Get(status) == 0) return Summary::Ready;
  return HasBit(StatesPassedOn, state) ? state : Summary::NotReady;
}

}  // namespace

MeFwState GetMeFwState() {
  const u32 status = Heci1Pci.Read<MeStatus1>();
  if (status == MeAbsent) return MeFwState::Absent;
  return MeStatus1::ModeOf(status) == MeOperationMode::Alternate ? MeFwState::AlternateMode : MeFwState::Present;
}

Result<MeMode> GetMeMode() {
  RETURN_IF_ERROR(HeciLink::Open(HeciDevice::Heci1));
  switch (MeStatus1::ModeOf(Heci1Pci.Read<MeStatus1>())) {
    case MeOperationMode::Normal: return MeMode::Normal;
    case MeOperationMode::Debug: return MeMode::Debug;
    case MeOperationMode::Mode3: return MeMode::Mode3;
    case MeOperationMode::Override4:
    case MeOperationMode::Override5: return MeMode::Override;
    case MeOperationMode::Alternate: return MeMode::Alternate;
  }
  return MeMode::Unknown;
}

Result<u32> GetMeStatus() {
  RETURN_IF_ERROR(HeciLink::Open(HeciDevice::Heci1));
  const u32 status = Heci1Pci.Read<MeStatus1>();
  return Summary::State(SummarizeState(status)) | Summary::Bit9(MeStatus1::Bit9.IsSet(status)) |
         Summary::Bit24(MeStatus1::Bit24.IsSet(status)) | Summary::Bit11(MeStatus1::Bit11.IsSet(status));
}

u32 ReadMeStatusRegister64() {
  const bool interruptsWereOn = DisableInterrupts();
  const u32 index = IoRead<u32>(PciIndexPort);
  IoWrite<u32>(PciIndexPort, PciCf8Address(0, MePciDevice, 0, MeStatus4::Offset));
  const u32 status = IoRead<u32>(PciDataPort);
  IoWrite<u32>(PciIndexPort, index);
  if (interruptsWereOn) EnableInterrupts();
  return status;
}

}  // namespace vey
