// A PEI core with just the services that SiliconInitPei uses.
#pragma once

#include "platform/pei/settings.h"

namespace vey::platform {

// What the memory services keep between calls.
struct ServiceState {
  u32 TimeStampMhz;
  u32 Random;
};

class Core {
 public:
  // Makes itself the core that GetPeiServices() finds.
  Core(const platform::Settings& settings, MutableBytes ram);

  static Core& Get() { return *reinterpret_cast<Core*>(GetPeiServices()); }

  // Runs a module, then the dispatch notifications that have become due.
  void Dispatch(PeimEntryPoint entry);

  const platform::Settings& Settings() const { return settings_; }
  platform::Outcome& Outcome() { return outcome_; }
  ServiceState& Services() { return serviceState_; }

  // For the platform's own records: does not count as a request of the module.
  void* Allocate(usize size);

 private:
  struct Notification {
    const NotifyDescriptor* Descriptor;
    u32 PpisSeen;
  };

  static const PeiServices Table;

  Status Install(const PpiDescriptor* list);
  Status Locate(const Guid& id, usize instance, const PpiDescriptor** descriptor, void** ppi) const;
  Status Register(const NotifyDescriptor* list);
  bool Notify(usize kind);
  HobHeader* AppendHob(HobType type, usize length);
  bool GrantRequest() { return ++requests_ != settings_.FailingAllocation; }
  void Report(StatusCodeType type, u32 value);

  const PeiServices* services_ = &Table;  // first, so that the services pointer is the core's address
  struct {
    const PeiServices** Services;
    std::array<u32, 2> Gate;
  } idt_{};
  const platform::Settings& settings_;
  platform::Outcome& outcome_;
  ServiceState serviceState_{};
  HandoffHob* handoff_;
  u8* ramEnd_;
  std::array<const PpiDescriptor*, std::tuple_size_v<decltype(Outcome::Ppis)>> ppis_{};
  std::array<Notification, 16> notifications_{};
  u32 notificationCount_ = 0;
  u32 requests_ = 0;
  bool errorReported_ = false;
};

}  // namespace vey::platform
