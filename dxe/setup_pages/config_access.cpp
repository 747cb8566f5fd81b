#include "dxe/setup_pages/config_access.h"

#include "dxe/include/passwords.h"
#include "dxe/include/setup_stores.h"
#include "dxe/include/variables/main.h"
#include "dxe/include/variables/security.h"
#include "dxe/setup_pages/config_header.h"
#include "dxe/setup_pages/smm_requests.h"
#include "dxe/setup_pages/text_fields.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct SaveState {
  bool PendingPasswordCommit;
  bool NewlyPending;
};

// For a variable that a service has changed behind the page's back.
template <typename Layout>
void ShowStoredValues() {
  if (const auto stored = ReadVariableAs<Layout>()) SetBrowserData(Layout::Variable, BytesOf(*stored));
}

Status StoreVariable(const ConfigHeader& header, u32 attributes, ByteView data) {
  if (header.Name.View() == FactoryConfig::Variable.Name) {
    const Text featureByte = LeadingText<decltype(FactoryConfig::FeatureByte)>(data);
    const Status status = SmmFactoryDataRequest(FactoryDataKind::StoreFactoryConfig, featureByte);
    if (!IsError(status)) ShowStoredValues<TpmOptions>();
    return status;
  }
  if (header.Name.View() == BuildId::Variable.Name) {
    return SmmFactoryDataRequest(FactoryDataKind::StoreBuildId, LeadingText<decltype(BuildId::Id)>(data));
  }
  return WriteVariable(header.Variable(), attributes, data);
}

// A string for one store holds one header: another after it is not for us to serve.
Result<ConfigHeader> ParseSingleHeader(Text configuration, const char16_t** progress) {
  if (const usize second = configuration.find(u"&GUID="); second != Text::npos) {
    *progress = configuration.data() + second;
    return Failure(Status::InvalidParameter);
  }
  return ParseConfigHeader(configuration);
}

// Only the pages' own stores are served: the password variables, and every other variable, stay out of reach of whoever
// can call a configuration access.
Status CheckOwnStore(const ConfigHeader& header) {
  return IsSetupStore(header.Variable()) ? Status::Success : Status::NotFound;
}

Status ApplyConfiguration(const ConfigHeader& header, const char16_t* configuration, const char16_t** progress) {
  const auto old = ReadVariable(header.Variable());
  RETURN_IF_ERROR(old);
  const auto edited = PoolBytes::CopyOf(old->Data);
  RETURN_IF_ERROR(edited);
  const auto routing = LocateProtocol<ConfigRoutingProtocol>();
  RETURN_IF_ERROR(routing);

  usize size = edited->size();
  RETURN_IF_ERROR((*routing)->ConfigToBlock(*routing, configuration, edited->data(), &size, progress));
  return std::ranges::equal(*edited, old->Data) ? Status::Success : StoreVariable(header, old->Attributes, *edited);
}

}  // namespace

Status SetupExtractConfig(ConfigAccessProtocol::Self, const char16_t* request, const char16_t** progress,
                          char16_t** results) {
  if (progress == nullptr || results == nullptr) return Status::InvalidParameter;
  if (request == nullptr) return Status::NotFound;
  *progress = request;
  const Text whole = request;
  const auto header = ParseSingleHeader(whole, progress);
  RETURN_IF_ERROR(header);
  RETURN_IF_ERROR(CheckOwnStore(*header));
  const auto variable = ReadVariable(header->Variable());
  RETURN_IF_ERROR(variable);
  const auto routing = LocateProtocol<ConfigRoutingProtocol>();
  RETURN_IF_ERROR(routing);

  const PoolBytes& data = variable->Data;
  RETURN_IF_ERROR((*routing)->BlockToConfig(*routing, request, data.data(), data.size(), results, progress));
  if (!whole.contains(u"OFFSET")) *progress = request + whole.size();
  return Status::Success;
}

Status SetupRouteConfig(ConfigAccessProtocol::Self, const char16_t* configuration, const char16_t** progress) {
  if (configuration == nullptr || progress == nullptr) return Status::InvalidParameter;
  *progress = configuration;
  const auto header = ParseSingleHeader(configuration, progress);
  RETURN_IF_ERROR(header);
  if (header->Name.View() == FactoryConfigFlags::Variable.Name) return Status::Success;
  RETURN_IF_ERROR(CheckOwnStore(*header));

  RETURN_IF_ERROR(ApplyConfiguration(*header, configuration, progress));
  if (BootState<SaveState>().PendingPasswordCommit) CommitPendingPassword(PendingPassword::Commit);
  return Status::Success;
}

void MarkPasswordPending() {
  BootState<SaveState>().PendingPasswordCommit = true;
  BootState<SaveState>().NewlyPending = true;
}

bool TakeNewlyPendingPassword() { return std::exchange(BootState<SaveState>().NewlyPending, false); }

void CommitPendingPassword(PendingPassword fate) {
  BootState<SaveState>().PendingPasswordCommit = false;
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  if (passwords == nullptr) return;
  const bool stateWasSet = IsSecurityStateSet();
  passwords->Commit(fate == PendingPassword::Commit);
  // The service resets the options when it leaves that state.
  if (stateWasSet && !IsSecurityStateSet()) ShowStoredValues<SecurityOptions>();
}

bool IsSecurityStateSet() {
  const auto* state = FindProtocol<SecurityStateProtocol>();
  return state != nullptr && state->IsSet();
}

}  // namespace vey
