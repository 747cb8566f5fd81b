#include "uefi/services.h"

namespace vey {
namespace {

PoolArray<Handle> LocateHandles(LocateSearch search, const Guid* protocol) {
  usize count = 0;
  Handle* handles = nullptr;
  if (IsError(Boot().LocateHandleBuffer(search, protocol, nullptr, &count, &handles))) return {};
  return PoolArray<Handle>::Adopt(handles, count);
}

}  // namespace

PoolArray<Handle> HandlesWith(const Guid& protocol) { return LocateHandles(LocateSearch::ByProtocol, &protocol); }
PoolArray<Handle> AllHandles() { return LocateHandles(LocateSearch::AllHandles, nullptr); }

Result<Handle> InstallProtocol(const Guid& id, const void* interface, Handle handle) {
  constexpr u32 NativeInterface = 0;
  RETURN_IF_ERROR(Boot().InstallProtocolInterface(&handle, &id, NativeInterface, interface));
  return handle;
}

Result<Event> OnProtocolInstalled(const Guid& protocol, EventNotify notify, Tpl level) {
  Event event = nullptr;
  RETURN_IF_ERROR(Boot().CreateEvent(EventType::NotifySignal, level, notify, nullptr, &event));
  void* registration = nullptr;
  const Status status = Boot().RegisterProtocolNotify(&protocol, event, &registration);
  if (!IsError(status)) return event;
  Boot().CloseEvent(event);
  return Failure(status);
}

Result<Event> OnEventGroup(const Guid& group, EventNotify notify, Tpl level) {
  Event event = nullptr;
  RETURN_IF_ERROR(Boot().CreateEventEx(EventType::NotifySignal, level, notify, nullptr, &group, &event));
  return event;
}

Status SignalEventGroup(const Guid& group) {
  const auto member = OnEventGroup(group, [](Event, void*) {});
  RETURN_IF_ERROR(member);
  Boot().SignalEvent(*member);
  return Boot().CloseEvent(*member);
}

void* FindConfigurationTable(const Guid& id) {
  for (const ConfigurationTable& entry : std::span(System().Tables, System().TableCount)) {
    if (entry.Id == id) return entry.Table;
  }
  return nullptr;
}

}  // namespace vey
