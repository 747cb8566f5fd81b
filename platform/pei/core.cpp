#include "platform/pei/core.h"

#include "uefi/pei_ppis.h"

namespace vey::platform {
namespace {

constexpr usize HobAlignment = 8;

Core& CoreOf(const PeiServices** services) { return *reinterpret_cast<Core*>(services); }

}  // namespace

const PeiServices Core::Table = {
    .Header = {.Signature = 0x5652455320494550, .Revision = 1 << 16 | 40, .HeaderSize = sizeof(PeiServices)},
    .InstallPpi = [](auto self, auto list) { return CoreOf(self).Install(list); },
    .LocatePpi = [](auto self, auto id, auto instance, auto descriptor,
                    auto ppi) { return CoreOf(self).Locate(*id, instance, descriptor, ppi); },
    .NotifyPpi = [](auto self, auto list) { return CoreOf(self).Register(list); },
    .GetBootMode =
        [](auto self, auto mode) {
          *mode = CoreOf(self).handoff_->BootMode;
          return Status::Success;
        },
    .SetBootMode =
        [](auto self, auto mode) {
          CoreOf(self).handoff_->BootMode = mode;
          return Status::Success;
        },
    .GetHobList =
        [](auto self, auto list) {
          *list = &CoreOf(self).handoff_->Header;
          return Status::Success;
        },
    .CreateHob =
        [](auto self, auto type, auto length, auto hob) {
          *hob = CoreOf(self).GrantRequest() ? CoreOf(self).AppendHob(type, length) : nullptr;
          return *hob != nullptr ? Status::Success : Status::OutOfResources;
        },
    .InstallPeiMemory =
        [](auto self, u64 base, u64 length) {
          if (length == 0) return Status::InvalidParameter;
          CoreOf(self).outcome_.MemoryBase = base;
          CoreOf(self).outcome_.MemoryLength = length;
          return Status::Success;
        },
    .AllocatePool =
        [](auto self, auto size, auto buffer) {
          *buffer = CoreOf(self).GrantRequest() ? CoreOf(self).Allocate(size) : nullptr;
          return *buffer != nullptr ? Status::Success : Status::OutOfResources;
        },
    .CopyMem = [](void* destination, const void* source,
                  usize length) { __builtin_memmove(destination, source, length); },
    .ReportStatusCode =
        [](auto self, auto type, auto value, u32, const Guid*, const void*) {
          CoreOf(self).Report(type, value);
          return Status::Success;
        },
    .ResetSystem2 =
        [](ResetType type, Status status, usize size, const void* data) {
          if (const auto ppi = LocatePpi<Reset2Ppi>()) (*ppi)->ResetSystem(type, status, size, data);
        },
};

Core::Core(const platform::Settings& settings, MutableBytes ram)
    : settings_(settings),
      outcome_(*new(ram.data()) platform::Outcome{}),
      handoff_(new(ram.data() + AlignUp(sizeof(platform::Outcome), HobAlignment)) HandoffHob{}),
      ramEnd_(ram.data() + ram.size()) {
  handoff_->Header = {HobType::Handoff, sizeof(HandoffHob)};
  handoff_->BootMode = settings.BootMode;
  HobHeader* end = handoff_->Header.Next();
  *end = {HobType::EndOfList, sizeof(HobHeader)};
  handoff_->EndOfHobList = reinterpret_cast<usize>(end);
  outcome_.HobList = Pointer32<HobHeader>::To(&handoff_->Header);

  idt_.Services = &services_;
  LoadIdt(reinterpret_cast<usize>(&idt_.Gate), sizeof(idt_.Gate) - 1);
}

void Core::Dispatch(PeimEntryPoint entry) {
  entry(nullptr, &services_);
  while (Notify(PpiFlags::NotifyDispatch)) {
  }
}

Status Core::Install(const PpiDescriptor* list) {
  for (;; ++list) {
    if (!(list->Flags & PpiFlags::Ppi)) return Status::InvalidParameter;
    if (outcome_.PpiCount == ppis_.size()) return Status::OutOfResources;
    ppis_[outcome_.PpiCount] = list;
    outcome_.Ppis[outcome_.PpiCount++] = *list->Id;
    if (list->Flags & PpiFlags::EndOfList) break;
  }
  Notify(PpiFlags::NotifyCallback);
  return Status::Success;
}

Status Core::Locate(const Guid& id, usize instance, const PpiDescriptor** descriptor, void** ppi) const {
  for (const PpiDescriptor* installed : std::span(ppis_).first(outcome_.PpiCount)) {
    if (*installed->Id != id || instance-- > 0) continue;
    if (descriptor != nullptr) *descriptor = installed;
    if (ppi != nullptr) *ppi = const_cast<void*>(installed->Interface);
    return Status::Success;
  }
  return Status::NotFound;
}

Status Core::Register(const NotifyDescriptor* list) {
  for (;; ++list) {
    if (!(list->Flags & (PpiFlags::NotifyCallback | PpiFlags::NotifyDispatch))) return Status::InvalidParameter;
    if (notificationCount_ == notifications_.size()) return Status::OutOfResources;
    notifications_[notificationCount_++] = {list, 0};
    if (list->Flags & PpiFlags::EndOfList) break;
  }
  Notify(PpiFlags::NotifyCallback);
  return Status::Success;
}

// Each notification sees each PPI once. A callback may install and register more, and so come back here.
bool Core::Notify(usize kind) {
  bool called = false;
  for (u32 index = 0; index < notificationCount_; ++index) {
    auto& [descriptor, seen] = notifications_[index];
    while ((descriptor->Flags & kind) && seen < outcome_.PpiCount) {
      const PpiDescriptor& ppi = *ppis_[seen++];
      if (*ppi.Id != *descriptor->Id) continue;
      called = true;
      const Status status = descriptor->Notify(&services_, descriptor, const_cast<void*>(ppi.Interface));
      if (std::exchange(errorReported_, false) && IsError(status)) {
        outcome_.Error = std::to_underlying(status) & ~StatusErrorBit;
      }
    }
  }
  return called;
}

HobHeader* Core::AppendHob(HobType type, usize length) {
  auto* hob = reinterpret_cast<HobHeader*>(static_cast<usize>(handoff_->EndOfHobList));
  length = AlignUp(length, HobAlignment);
  const usize room = ramEnd_ - reinterpret_cast<u8*>(hob + 1);
  if (length < sizeof(HobHeader) || length > std::min<usize>(room, 0xFFFF)) return nullptr;
  *hob = {type, static_cast<u16>(length)};
  *hob->Next() = {HobType::EndOfList, sizeof(HobHeader)};
  handoff_->EndOfHobList += length;
  return hob;
}

void* Core::Allocate(usize size) {
  HobHeader* hob = AppendHob(HobType::MemoryPool, sizeof(HobHeader) + size);
  return hob != nullptr ? hob + 1 : nullptr;
}

void Core::Report(StatusCodeType type, u32 value) {
  errorReported_ |= type != StatusCodeType::Progress;
  if (outcome_.StatusCodeCount < outcome_.StatusCodes.size()) outcome_.StatusCodes[outcome_.StatusCodeCount++] = value;
}

}  // namespace vey::platform
