#include "dxe/boot_flow/amt_state.h"

#include "dxe/boot_flow/usb_redirection.h"
#include "dxe/include/management_engine.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct AmtLink {
  AmtStateProtocol* State;
  const AsfBootOptions* Options;
};

}  // namespace

const AsfBootOptions* FetchAsfBootOptions() {
  auto* asf = FindProtocol<AsfBootOptionsProtocol>();
  const AsfBootOptions* options = nullptr;
  return asf != nullptr && !IsError(asf->GetBootOptions(asf, &options)) ? options : nullptr;
}

void AmtRefreshState() {
  auto& [state, options] = BootState<AmtLink>();
  if (state == nullptr) state = FindProtocol<AmtStateProtocol>();
  if (state == nullptr || options != nullptr) return;
  options = FetchAsfBootOptions();
  if (options != nullptr) SetUsbRedirectionSecureBoot();
}

const AsfBootOptions* CachedAsfBootOptions() { return BootState<AmtLink>().Options; }

bool QueryAmtState(AmtStateProtocol::Query AmtStateProtocol::* query) {
  AmtStateProtocol* state = BootState<AmtLink>().State;
  bool answer = false;
  if (state != nullptr) (state->*query)(state, &answer);
  return answer;
}

bool IsSolEnabledRaw() {
  if (!QueryAmtState(&AmtStateProtocol::SerialOverLan)) return false;
  const auto setup = ReadVariableAs<MeBiosExtensionSetup>();
  return !setup || MeBiosExtensionSetup::SolPermitted.IsSet(setup->Redirection);
}

}  // namespace vey
