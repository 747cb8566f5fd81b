#include "platform/dxe/setup_services/services.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

struct Registration {
  u64 Question;
  QuestionHandler Handler;
  bool Given;  // in the current round through this question's handlers
};
using Registrations = PoolArray<Registration>;

Status Register(u64 question, QuestionHandler handler) {
  return handler != nullptr ? BootState<Registrations>().Append({question, handler}) : Status::InvalidParameter;
}

// For the questions that nobody serves. A browser that asks for a default takes any other answer for one.
Status Decline(SetupCallbackArgs*) { return Status::Unsupported; }

Status GetHandler(QuestionId question, QuestionHandler* handler) {
  auto& all = BootState<Registrations>();
  const auto waits = [&](const Registration& one) { return one.Question == question && !one.Given; };
  Registration* next = std::ranges::find_if(all, waits);
  *handler = next != all.end() ? next->Handler : Decline;
  if (next != all.end()) next->Given = true;
  if (std::ranges::any_of(all, waits)) return Status::VolumeFull;

  for (Registration& one : all) one.Given &= one.Question != question;
  return Status::Success;
}

constexpr QuestionDispatchProtocol Dispatcher = {.Register = Register, .GetHandler = GetHandler};

}  // namespace

Status InstallQuestionDispatcher() { return StatusOf(InstallProtocol(Dispatcher)); }

}  // namespace vey::platform
