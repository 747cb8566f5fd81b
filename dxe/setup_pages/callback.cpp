#include "dxe/setup_pages/callback.h"

#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_services.h"
#include "dxe/include/variables/flags.h"
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/custom_defaults.h"
#include "dxe/setup_pages/handlers.h"
#include "dxe/setup_pages/password_questions.h"
#include "dxe/setup_pages/text_editors.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct QuestionHandlerEntry {
  u64 Question;
  QuestionHandler Handler;
};

// A browser also calls back to open a form, to fetch a value and to ask for a default, and twice for one selection.
// A handler acts at just one of these calls: once the change is made, or before a link is followed.
template <QuestionId Question, auto Act, BrowserAction Moment = BrowserAction::Changed>
constexpr QuestionHandlerEntry Serve = {Question, [](SetupCallbackArgs* arguments) {
                                          if (arguments == nullptr || arguments->Question != Question) {
                                            return Status::InvalidParameter;
                                          }
                                          if (arguments->Action != Moment) return Status::Unsupported;
                                          if constexpr (std::invocable<decltype(Act)>) {
                                            return Act();
                                          } else {
                                            return Act(Question);
                                          }
                                        }};

template <QuestionId Question, auto Act>
constexpr QuestionHandlerEntry ServeLink = Serve<Question, Act, BrowserAction::Changing>;

// A browser saves only what the user changed. A password question is a box whose byte nothing else uses: Enter changes
// it, and before the browser takes the change it calls here. The change stands, marking the page changed so that the
// browser's own save, by whatever keys, reaches the configuration access that commits the password, only when the
// dialogs left a password waiting; any other answer than success or Unsupported makes the browser keep the old value.
template <QuestionId Question, auto Ask>
constexpr QuestionHandlerEntry ServePassword = {
    Question, [](SetupCallbackArgs* arguments) {
      if (arguments == nullptr || arguments->Question != Question) return Status::InvalidParameter;
      if (arguments->Action != BrowserAction::Changing) return Status::Unsupported;
      const Status status = Ask();
      if (!TakeNewlyPendingPassword())
        return IsError(status) && status != Status::Unsupported ? status : Status::Aborted;
      // Unlike the byte that the browser loaded or last saved, whichever way the box was toggled.
      const auto stored = ReadVariableAs<SecurityMemFlags>();
      if (arguments->Value != nullptr) {
        *static_cast<u8*>(arguments->Value) = stored && stored->PasswordChanged != 0 ? 0 : 1;
      }
      return Status::Success;
    }};

constexpr QuestionHandlerEntry OwnHandlers[] = {
    Serve<SetupQuestion::Diagnostics, RunDiagnosticsHandler>,
    Serve<SetupQuestion::UpdateBiosFromMedia, UpdateBiosFromMediaHandler>,
    ServeLink<SetupQuestion::SaveCustomDefaults, SaveCustomDefaultsHandler>,
    Serve<SetupQuestion::ApplyCustomDefaults, ApplyCustomDefaultsHandler>,
    Serve<SetupQuestion::ApplyFactoryDefaults, ApplyFactoryDefaultsHandler>,
    Serve<SetupQuestion::RestoreSecurityDefaults, RestoreSecurityDefaultsHandler>,
    Serve<SetupQuestion::ConfirmSecurityDefaults, RestoreSecurityDefaultsHandler>,
    Serve<SetupQuestion::IgnoreChangesAndExit, IgnoreChangesExitHandler>,
    Serve<SetupQuestion::SaveChangesAndExit, SaveChangesExitHandler>,
    Serve<SetupQuestion::AssetTrackingNumber, SystemIdsHandler>,
    Serve<SetupQuestion::OwnershipTag, SystemIdsHandler>,
    ServePassword<SetupQuestion::CreateAdminPassword, CreateAdminPasswordHandler>,
    ServePassword<SetupQuestion::CreatePowerOnPassword, CreatePowerOnPasswordHandler>,
    ServePassword<SetupQuestion::ChangeAdminPassword, ChangeAdminPasswordHandler>,
    ServePassword<SetupQuestion::ChangePowerOnPassword, ChangePowerOnPasswordHandler>,
    Serve<SetupQuestion::OptionRomPolicy, ClearFastBootCmosHandler>,
    ServeLink<SetupQuestion::OptionRomManagement, OptionRomManagementHandler>,
    Serve<SetupQuestion::FastBoot, FastBootHandler>,
    Serve<SetupQuestion::FeatureByte, FeatureByteHandler>,
    Serve<SetupQuestion::BuildId, BuildIdHandler>,
    Serve<SetupQuestion::SerialNumber, MachineUniqueDataHandler>,
    Serve<SetupQuestion::SkuNumber, MachineUniqueDataHandler>,
    Serve<SetupQuestion::ProductFamily, MachineUniqueDataHandler>,
    Serve<SetupQuestion::BoardCtNumber, MachineUniqueDataHandler>,
    Serve<SetupQuestion::ProductName, MachineUniqueDataHandler>,
};

// The dispatcher may start later than this driver, so the handlers are registered at the first call that finds it.
Result<const QuestionDispatchProtocol*> ConnectDispatcher() {
  struct Connection {
    const QuestionDispatchProtocol* Dispatcher;
  };
  auto& dispatcher = BootState<Connection>().Dispatcher;
  if (dispatcher == nullptr) {
    const auto found = LocateProtocol<QuestionDispatchProtocol>();
    RETURN_IF_ERROR(found);
    dispatcher = *found;
    for (const auto& [question, handler] : OwnHandlers) dispatcher->Register(question, handler);
  }
  return dispatcher;
}

Status RunHandlers(const QuestionDispatchProtocol& dispatcher, QuestionId question, SetupCallbackArgs arguments) {
  constexpr Status MoreFollow = Status::VolumeFull;
  Status result = Status::Success;
  for (Status answer = MoreFollow; answer == MoreFollow;) {
    QuestionHandler handler = nullptr;
    answer = dispatcher.GetHandler(question, &handler);
    if (answer == Status::Success || answer == MoreFollow) result = handler(&arguments);
  }
  return result;
}

}  // namespace

Status SetupCallback(ConfigAccessProtocol::Self self, BrowserAction action, QuestionId question, u8 type, void* value,
                     BrowserRequest* request) {
  const auto dispatcher = ConnectDispatcher();
  // Only a text-mode driver of this boot turns the questions away: a copy that the operating system could have left
  // would shut the owner out of them for good.
  if (const auto textMode = ReadOwnerVariableAs<TextModeDriverActive>(); textMode && textMode->Value != 0) {
    return Status::Unsupported;
  }
  RETURN_IF_ERROR(dispatcher);
  return RunHandlers(**dispatcher, question, {self, action, question, type, value, request});
}

}  // namespace vey
