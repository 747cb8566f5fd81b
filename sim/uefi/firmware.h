// UEFI services inside the test's own process, for what QEMU cannot give: sanitizers, injected failures, odd devices.
// One Firmware exists at a time. Making it enters an image of the test's own, so vey::Boot() and the helpers work.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "uefi/cpu_io.h"
#include "uefi/hii.h"
#include "uefi/images.h"
#include "uefi/variables.h"

namespace sim {

using Bytes = std::vector<u8>;
inline Bytes ToBytes(vey::ByteView view) { return {view.begin(), view.end()}; }

struct GuidOrder {
  bool operator()(const vey::Guid& a, const vey::Guid& b) const {
    return std::ranges::lexicographical_compare(vey::BytesOf(a), vey::BytesOf(b));
  }
};
template <typename T>
using ByGuid = std::map<vey::Guid, T, GuidOrder>;

// ResetSystem does not return: it throws this.
struct SystemReset {
  vey::ResetType Type;
};

// Makes one call out of a series fail.
struct FailurePoint {
  usize Calls = 0;
  usize FailingCall = 0;  // as Calls counts them, from 1

  void FailAfter(usize successes) { FailingCall = Calls + successes + 1; }
  bool Strikes() { return ++Calls == FailingCall; }
};

class Pool {
 public:
  ~Pool() { FreeAll(); }
  void FreeAll();
  usize LiveBlocks() const { return blocks_.size(); }

  vey::Status Allocate(usize size, void** buffer);
  vey::Status Free(void* buffer);

  FailurePoint Failure;
  std::function<void(vey::ByteView)> OnFree;  // sees what a block holds as it is freed

 private:
  std::map<void*, usize> blocks_;
};

class VariableStore {
 public:
  struct Entry {
    std::u16string Name;
    vey::Guid Vendor;
    u32 Attributes;
    Bytes Data;
  };

  // The test's own view, as of an operating system: no rules and no failures.
  Entry* Find(const vey::VariableId& id);
  void Put(const vey::VariableId& id, vey::ByteView data, u32 attributes = vey::VariableAttribute::All);

  vey::Status Get(const vey::VariableId& id, u32* attributes, usize* size, void* data);
  vey::Status Set(const vey::VariableId& id, u32 attributes, vey::ByteView data);
  vey::Status Next(usize* nameSize, char16_t* name, vey::Guid* vendor);

  std::list<Entry> Entries;
  // Every name that the firmware asked for, whether or not it was there; a reboot keeps it.
  std::set<std::pair<std::u16string, Bytes>> Read;
  FailurePoint WriteFailure;
  // An error from these is the call's answer.
  std::function<vey::Status(const vey::VariableId&)> OnRead, OnWrite;
};

// Handles, their protocols, and the events that wait for them.
class HandleDatabase {
 public:
  static void Bind(vey::BootServices& services);

  // A new handle with a copy of this device path.
  vey::Handle AddDevice(vey::DevicePath path);

  vey::Tpl Level = vey::Tpl::Application;
  std::function<vey::Status(vey::Handle, bool recursive)> OnConnect;

 private:
  struct EventRecord {
    vey::Tpl Level;
    vey::EventNotify Notify;
    void* Context;
    std::optional<vey::Guid> Group, Protocol;
    bool Pending = false, Closed = false;
    std::set<vey::Handle> Reported;
  };
  using Protocols = ByGuid<void*>;

  Protocols* Find(vey::Handle handle);
  vey::Status Install(vey::Handle* handle, const vey::Guid& id, const void* interface);
  vey::Status LocateDevicePath(const vey::Guid& id, const vey::DevicePathNode** path, vey::Handle* device);
  void Signal(std::function<bool(const EventRecord&)> selects);
  void RunPendingEvents();

  std::list<Protocols> handles_;
  std::list<EventRecord> events_;
  std::list<Bytes> paths_;
};

class ImageLoader {
 public:
  using Program = std::function<vey::Status(vey::Handle, vey::SystemTable*)>;
  struct Start {
    Bytes Path;
    Bytes LoadOptions;
  };

  static void Bind(vey::BootServices& services);

  // Volume 0 is the one that the test's own image came from.
  void AddFirmwareFile(const vey::Guid& file, Program program, usize volume = 0);
  void AddRawSection(const vey::Guid& file, vey::SectionType type, vey::ByteView contents, usize volume = 0);
  // LoadImage of exactly this path gives this status. SecurityViolation leaves the image loaded, as the real one does.
  void AddImage(vey::DevicePath path, Program program, vey::Status loadStatus = vey::Status::Success);
  vey::Handle VolumeHandle(usize volume);
  vey::Handle NewImage(vey::Handle device, Program program);

  std::vector<Start> Started;
  usize Unloaded = 0;

 private:
  struct Volume : vey::FirmwareVolume2Protocol {
    vey::Handle Handle;
    ByGuid<std::multimap<vey::SectionType, Bytes>> Files;
  };
  struct Image : vey::LoadedImageProtocol {
    Program Entry;
    Bytes Path;
  };

  vey::Status Load(vey::DevicePath path, vey::Handle* image);
  vey::Status Run(vey::Handle image);

  std::map<usize, Volume> volumes_;
  std::map<Bytes, std::pair<Program, vey::Status>> files_;
  std::list<Image> images_;
};

class HiiDatabase {
 public:
  struct List {
    vey::Guid Id;
    vey::Handle Driver;
    Bytes Exported;
    std::vector<std::pair<std::string, std::map<vey::StringId, std::u16string>>> Strings;  // by language, in order

    std::map<vey::StringId, std::u16string>* Language(std::string_view tag);
  };

  static void Install();
  List* Find(vey::HiiHandle handle);

  std::list<List> Lists;
};

class Firmware {
 public:
  Firmware();
  ~Firmware();
  static Firmware& Get();

  // A reset: only non-volatile variables and the CMOS are left. Whatever the test installed is gone.
  void Reboot();
  void AddConfigurationTable(const vey::Guid& id, void* table);

  sim::Pool Pool;
  VariableStore Variables;
  HandleDatabase Handles;
  ImageLoader Images;
  HiiDatabase Hii;

  std::array<u8, 256> Cmos{};
  std::map<usize, bool> Pcds;  // by token
  std::map<u64, u8> Memory;    // what the CPU I/O protocol reaches; all ones elsewhere
  // Ports other than those of the CMOS. The result is that of a read.
  std::function<u32(u16 port, std::optional<u32> written)> OnPort;
  vey::Time Now{2025, 3, 14, 15, 9, 26};
  std::u16string Screen;  // what has been written since it was last cleared
  usize StalledMicroseconds = 0;
  usize WatchdogSeconds = 0;

 private:
  void Start();
  static void InstallHardware();

  vey::BootServices boot_{};
  vey::RuntimeServices runtime_{};
  std::vector<vey::ConfigurationTable> tables_;
  u8 cmosIndex_ = 0;
};

}  // namespace sim
