// Typed ways to call the boot services. A protocol or table type names its GUID as `Id`.
#pragma once

#include "uefi/hob.h"
#include "uefi/pool.h"

namespace vey {

template <typename Protocol>
Result<Protocol*> LocateProtocol(const Guid& id = Protocol::Id) {
  void* interface = nullptr;
  RETURN_IF_ERROR(Boot().LocateProtocol(&id, nullptr, &interface));
  return static_cast<Protocol*>(interface);
}

// Null when it is absent.
template <typename Protocol>
Protocol* FindProtocol(const Guid& id = Protocol::Id) {
  return LocateProtocol<Protocol>(id).value_or(nullptr);
}

// Null when the handle does not have it.
template <typename Protocol>
Protocol* ProtocolOf(Handle handle) {
  void* interface = nullptr;
  return IsError(Boot().HandleProtocol(handle, &Protocol::Id, &interface)) ? nullptr
                                                                           : static_cast<Protocol*>(interface);
}

// Empty when there are none.
PoolArray<Handle> HandlesWith(const Guid& protocol);
PoolArray<Handle> AllHandles();

// For a caller to whom "there are none" and "the search failed" are different things.
Result<PoolArray<Handle>> LocateHandles(const Guid& protocol);

// On a new handle unless one is given. A marker has a null interface.
Result<Handle> InstallProtocol(const Guid& id, const void* interface, Handle handle = nullptr);

template <typename Protocol>
Result<Handle> InstallProtocol(const Protocol& interface, Handle handle = nullptr) {
  return InstallProtocol(Protocol::Id, &interface, handle);
}

inline bool IsProtocolInstalled(const Guid& id) { return LocateProtocol<void>(id).has_value(); }

Result<Event> OnProtocolInstalled(const Guid& protocol, EventNotify notify, Tpl level = Tpl::Callback,
                                  void** registration = nullptr);
Result<Event> OnEventGroup(const Guid& group, EventNotify notify, Tpl level = Tpl::Callback);
Status SignalEventGroup(const Guid& group, Tpl level = Tpl::Callback);

Tpl CurrentTpl();

// Null when there is none.
void* FindConfigurationTable(const Guid& id);

template <typename Table>
Table* FindConfigurationTable() {
  return static_cast<Table*>(FindConfigurationTable(Table::Id));
}

inline HobHeader* HobListOfPei() { return static_cast<HobHeader*>(FindConfigurationTable(HobListTableGuid)); }

inline void ResetSystem(ResetType type) { Runtime().ResetSystem(type, Status::Success, 0, nullptr); }

}  // namespace vey
