#include "sim/uefi/firmware.h"

namespace sim {

using namespace vey;

namespace {

HandleDatabase& Self() { return Firmware::Get().Handles; }

}  // namespace

void HandleDatabase::Bind(BootServices& services) {
  services.RaiseTpl = [](Tpl level) {
    if (level < Self().Level) std::abort();
    return std::exchange(Self().Level, level);
  };
  services.RestoreTpl = [](Tpl level) {
    if (level > Self().Level) std::abort();
    Self().Level = level;
    Self().RunPendingEvents();
  };

  services.CreateEventEx = [](u32, Tpl level, EventNotify notify, const void* context, const Guid* group,
                              Event* event) {
    EventRecord& record = Self().events_.emplace_back(level, notify, const_cast<void*>(context));
    if (group != nullptr) record.Group = *group;
    *event = reinterpret_cast<Event>(&record);
    return Status::Success;
  };
  services.CreateEvent = [](u32 type, Tpl level, EventNotify notify, void* context, Event* event) {
    return Boot().CreateEventEx(type, level, notify, context, nullptr, event);
  };
  services.SignalEvent = [](Event event) {
    const auto* signalled = reinterpret_cast<EventRecord*>(event);
    Self().Signal([=](auto& other) { return &other == signalled || (other.Group && other.Group == signalled->Group); });
    return Status::Success;
  };
  services.CloseEvent = [](Event event) {
    return reinterpret_cast<EventRecord*>(event)->Closed = true, Status::Success;
  };
  services.RegisterProtocolNotify = [](const Guid* protocol, Event event, void** registration) {
    reinterpret_cast<EventRecord*>(*registration = event)->Protocol = *protocol;
    return Status::Success;
  };

  services.InstallProtocolInterface = [](Handle* handle, const Guid* id, u32, const void* interface) {
    return Self().Install(handle, *id, interface);
  };
  services.UninstallProtocolInterface = [](Handle handle, const Guid* id, const void* interface) {
    void* installed = nullptr;
    if (IsError(Boot().HandleProtocol(handle, id, &installed)) || installed != interface) return Status::NotFound;
    Self().Find(handle)->erase(*id);
    return Status::Success;
  };
  services.HandleProtocol = [](Handle handle, const Guid* id, void** interface) {
    const Protocols* protocols = Self().Find(handle);
    if (protocols == nullptr) return Status::InvalidParameter;
    if (!protocols->contains(*id)) return Status::Unsupported;
    *interface = protocols->at(*id);
    return Status::Success;
  };
  services.LocateProtocol = [](const Guid* id, void*, void** interface) {
    for (const Protocols& protocols : Self().handles_) {
      if (protocols.contains(*id)) return *interface = protocols.at(*id), Status::Success;
    }
    return Status::NotFound;
  };
  services.LocateHandleBuffer = [](LocateSearch search, const Guid* id, void*, usize* count,
                                   Handle** buffer) -> Status {
    std::vector<Handle> found;
    for (Protocols& protocols : Self().handles_) {
      const bool matches = search == LocateSearch::AllHandles ? !protocols.empty() : protocols.contains(*id);
      if (matches) found.push_back(reinterpret_cast<Handle>(&protocols));
    }
    if (found.empty()) return Status::NotFound;
    auto copy = PoolArray<Handle>::CopyOf(found);
    RETURN_IF_ERROR(copy);
    *count = found.size();
    *buffer = copy->Release();
    return Status::Success;
  };
  // Only by registration: each call gives one handle that this registration has not been given yet.
  services.LocateHandle = [](LocateSearch, const Guid*, void* registration, usize*, Handle* buffer) {
    auto* event = static_cast<EventRecord*>(registration);
    for (Protocols& protocols : Self().handles_) {
      *buffer = reinterpret_cast<Handle>(&protocols);
      if (protocols.contains(*event->Protocol) && event->Reported.insert(*buffer).second) return Status::Success;
    }
    return Status::NotFound;
  };
  services.LocateDevicePath = [](const Guid* id, auto path, Handle* device) {
    return Self().LocateDevicePath(*id, path, device);
  };

  services.ConnectController = [](Handle controller, Handle*, const DevicePathNode*, bool recursive) {
    return Self().OnConnect ? Self().OnConnect(controller, recursive) : Status::NotFound;
  };
  services.DisconnectController = [](Handle, Handle, Handle) { return Status::Success; };
}

Handle HandleDatabase::AddDevice(DevicePath path) {
  return *InstallProtocol(DevicePathNode::Id, paths_.emplace_back(ToBytes(path.Bytes())).data());
}

HandleDatabase::Protocols* HandleDatabase::Find(Handle handle) {
  for (Protocols& protocols : handles_) {
    if (reinterpret_cast<Handle>(&protocols) == handle) return &protocols;
  }
  return nullptr;
}

Status HandleDatabase::Install(Handle* handle, const Guid& id, const void* interface) {
  Protocols* protocols = *handle == nullptr ? &handles_.emplace_back() : Find(*handle);
  if (protocols == nullptr || !protocols->emplace(id, const_cast<void*>(interface)).second)
    return Status::InvalidParameter;
  *handle = reinterpret_cast<Handle>(protocols);
  Signal([&](const EventRecord& event) { return event.Protocol == id; });
  return Status::Success;
}

// The handle with the protocol whose own path is the longest start of this one.
Status HandleDatabase::LocateDevicePath(const Guid& id, const DevicePathNode** path, Handle* device) {
  const ByteView wanted = DevicePath::Trusted(*path).NodeBytes();
  std::optional<usize> longest;
  for (Protocols& protocols : handles_) {
    const auto own = DevicePathOf(reinterpret_cast<Handle>(&protocols));
    if (!own || !protocols.contains(id)) continue;
    const auto start = Slice(wanted, 0, own->NodeBytes().size());
    if (!start || !std::ranges::equal(*start, own->NodeBytes()) || start->size() <= longest) continue;
    longest = start->size();
    *device = reinterpret_cast<Handle>(&protocols);
  }
  if (!longest) return Status::NotFound;
  *path = reinterpret_cast<const DevicePathNode*>(wanted.data() + *longest);
  return Status::Success;
}

void HandleDatabase::Signal(std::function<bool(const EventRecord&)> selects) {
  for (EventRecord& event : events_) event.Pending |= selects(event);
  RunPendingEvents();
}

void HandleDatabase::RunPendingEvents() {
  for (;;) {
    EventRecord* highest = nullptr;
    for (EventRecord& event : events_) {
      const bool due = event.Pending && !event.Closed && event.Notify != nullptr;
      if (due && event.Level > (highest != nullptr ? highest->Level : Level)) highest = &event;
    }
    if (highest == nullptr) return;
    highest->Pending = false;
    const Tpl interrupted = std::exchange(Level, highest->Level);
    highest->Notify(reinterpret_cast<Event>(highest), highest->Context);
    Level = interrupted;
  }
}

}  // namespace sim
