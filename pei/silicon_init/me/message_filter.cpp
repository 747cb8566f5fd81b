#include "pei/silicon_init/me/message_filter.h"

#include "pei/silicon_init/me/heci_link.h"

namespace vey {
namespace {

// Each condition of the ME has a policy word. When several hold, the highest rank wins.
struct Policy {
  static constexpr Bit<0> DramInitDone{};
  static constexpr Bit<2> GroupF0Command4{};
  static constexpr Bit<3> GroupF0Command3{};
  static constexpr Bit<4> GlobalReset{};
  static constexpr Bit<5> Group5{};
  static constexpr Bit<6> GroupFF{};
  static constexpr Bit<7> BusMessages{};     // between the addresses 0
  static constexpr Bit<8> DynamicClients{};  // from host address 1
  static constexpr Bit<15> Everything{};
  static constexpr Field<31, 24> Rank{};
  static constexpr u32 UnfilteredRank = 0x0A;
};

constexpr u8 FirstDynamicClient = 0x20;

constexpr u32 PolicyWord(u32 status1, u32 status4) {
  const u32 state = MeStatus1::CurrentState.Get(status1);
  const u32 error = MeStatus1::ErrorCode.Get(status1);
  const MeOperationMode mode = MeStatus1::ModeOf(status1);
  const struct {
    bool Holds;
    u32 Word;
  } conditions[] = {
      {error == 0 && mode == MeOperationMode::Alternate, state < 3 ? 0x0A0C0061u : 0x0A0C8000u},
      {error == 0 && state == MeStatus1::Running && MeStatus1::Bit11.IsSet(status1), 0x01008000},
      {error == 3, 0x040E0000},
      {error != 0 || MeStatus1::Faulty.IsSet(status1), 0x020A0001},
      {state == 2, 0x030A0181},
      {MeStatus4::Bit9.IsSet(status4), 0x090F0000},
      {mode == MeOperationMode::Debug, 0x080F0000},
      {mode == MeOperationMode::Mode3, 0x060E0019},
      {mode == MeOperationMode::Override4, 0x070F0001},
      {mode == MeOperationMode::Override5, 0x050E0005},
  };
  u32 policy = Policy::Everything.Mask;
  for (const auto [holds, word] : conditions) {
    if (holds) policy = std::max(policy, word);
  }
  return policy;
}

// The policy bits of which any one lets this message through.
constexpr u32 PermissionsFor(u32 group, u32 command, HeciAddresses addresses) {
  return Policy::Everything(true) | Policy::DramInitDone(group == 0xF0 && command == 1) |
         Policy::GroupF0Command4(group == 0xF0 && command == 4) |
         Policy::GroupF0Command3(group == 0xF0 && command == 3) | Policy::GlobalReset(group == 0 && command == 0x0B) |
         Policy::Group5(group == 5) | Policy::GroupFF(group == 0xFF) |
         Policy::BusMessages(addresses.Host == 0 && addresses.Me == 0) |
         Policy::DynamicClients(addresses.Host == 1 && addresses.Me >= FirstDynamicClient);
}

}  // namespace

bool HeciIsMessageAllowed(HeciDevice device, u32 messageHeader, HeciAddresses addresses) {
  if (device != HeciDevice::Heci1) return true;
  if (!HeciLink::Open(device)) return false;

  const u32 status1 = Heci1Pci.Read<MeStatus1>();
  const u32 policy = PolicyWord(status1, Heci1Pci.Read<MeStatus4>());
  const u32 group = MeMessageHeader::Group.Get(messageHeader);
  const u32 command = MeMessageHeader::Command.Get(messageHeader);
  const bool alwaysAllowed = group == 0xFF && command == 0x0C;
  return alwaysAllowed || Policy::Rank.Get(policy) == Policy::UnfilteredRank ||
         (policy & PermissionsFor(group, command, addresses)) != 0;
}

}  // namespace vey
