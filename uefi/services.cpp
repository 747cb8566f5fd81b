#include "uefi/services.h"

namespace vey {
namespace {

Result<PoolArray<Handle>> SearchHandles(LocateSearch search, const Guid* protocol) {
  usize count = 0;
  Handle* handles = nullptr;
  const Status status = Boot().LocateHandleBuffer(search, protocol, nullptr, &count, &handles);
  if (status == Status::NotFound) return {};
  RETURN_IF_ERROR(status);
  return PoolArray<Handle>::Adopt(handles, count);
}

}  // namespace

Result<PoolArray<Handle>> LocateHandles(const Guid& protocol) {
  return SearchHandles(LocateSearch::ByProtocol, &protocol);
}
PoolArray<Handle> HandlesWith(const Guid& protocol) { return LocateHandles(protocol).value_or(PoolArray<Handle>{}); }
PoolArray<Handle> AllHandles() {
  return SearchHandles(LocateSearch::AllHandles, nullptr).value_or(PoolArray<Handle>{});
}

Result<Handle> InstallProtocol(const Guid& id, const void* interface, Handle handle) {
  constexpr u32 NativeInterface = 0;
  RETURN_IF_ERROR(Boot().InstallProtocolInterface(&handle, &id, NativeInterface, interface));
  return handle;
}

Result<Event> OnProtocolInstalled(const Guid& protocol, EventNotify notify, Tpl level, void** registration) {
  Event event = nullptr;
  RETURN_IF_ERROR(Boot().CreateEvent(EventType::NotifySignal, level, notify, nullptr, &event));
  void* unused = nullptr;
  const Status status =
      Boot().RegisterProtocolNotify(&protocol, event, registration != nullptr ? registration : &unused);
  if (!IsError(status)) return event;
  Boot().CloseEvent(event);
  return Failure(status);
}

Result<Event> OnEventGroup(const Guid& group, EventNotify notify, Tpl level) {
  Event event = nullptr;
  RETURN_IF_ERROR(Boot().CreateEventEx(EventType::NotifySignal, level, notify, nullptr, &group, &event));
  return event;
}

Status SignalEventGroup(const Guid& group, Tpl level) {
  const auto member = OnEventGroup(group, [](Event, void*) {}, level);
  RETURN_IF_ERROR(member);
  Boot().SignalEvent(*member);
  return Boot().CloseEvent(*member);
}

Tpl CurrentTpl() {
  const Tpl level = Boot().RaiseTpl(Tpl::HighLevel);
  Boot().RestoreTpl(level);
  return level;
}

void* FindConfigurationTable(const Guid& id) {
  for (const ConfigurationTable& entry : std::span(System().Tables, System().TableCount)) {
    if (entry.Id == id) return entry.Table;
  }
  return nullptr;
}

}  // namespace vey
