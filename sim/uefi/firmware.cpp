/*
 * Plays the part of UEFI firmware inside the test process by filling the boot and runtime service
 * tables with functions that work on one Firmware object. Those functions are plain pointers
 * without captures, so they reach their state through the global current, which the constructor
 * sets before anything else. Start() then builds what a fresh boot offers: a system table, an
 * entered image, console, PCDs, CPU I/O and HII. Reboot() drops the volatile state and runs
 * Start() again.
 */
#include "sim/uefi/firmware.h"

#include <deque>

#include "uefi/console.h"
#include "uefi/pcd.h"

namespace sim {

using namespace vey;

namespace {

Firmware* current = nullptr;

// Each boot gets a table at a new address, which is how BootState tells boots apart.
SystemTable& NewSystemTable() {
  // A deque does not move its elements when it grows at the end, and none is removed, so earlier
  // tables stay valid and no address comes back.
  static std::deque<SystemTable> tables;
  return tables.emplace_back();
}

TextOutputProtocol::State screenState{.MaxMode = 1};
TextOutputProtocol screen = {
    .OutputString = [](auto, const char16_t* text) { return current->Screen += text, Status::Success; },
    .SetAttribute = [](auto, usize) { return Status::Success; },
    .ClearScreen = [](auto) { return current->Screen.clear(), Status::Success; },
    .SetCursorPosition = [](auto, usize, usize) { return Status::Success; },
    .EnableCursor = [](auto, bool) { return Status::Success; },
    .Mode = &screenState,
};

// The GUID is ignored and tokens share one map. A token that was never set reads false.
constexpr PcdProtocol Pcds = {
    .GetBool = [](const Guid*, usize token) { return current->Pcds[token]; },
    .SetBool = [](const Guid*, usize token, bool value) { return current->Pcds[token] = value, Status::Success; },
};

Status ReadMemory(CpuIoProtocol*, u32 width, u64 address, usize count, void* buffer) {
  // The width is a power of two: width 2 and count 3 give 3 << 2, or 12 bytes, each looked up on
  // its own.
  for (u8& byte : std::span(static_cast<u8*>(buffer), count << width)) {
    const auto stored = current->Memory.find(address++);
    byte = stored != current->Memory.end() ? stored->second : 0xFF;
  }
  return Status::Success;
}

Status WriteMemory(CpuIoProtocol*, u32 width, u64 address, usize count, void* buffer) {
  for (const u8 byte : std::span(static_cast<u8*>(buffer), count << width)) current->Memory[address++] = byte;
  return Status::Success;
}

}  // namespace

Firmware::Firmware() {
  current = this;
  boot_ = {
      .AllocatePool = [](MemoryType, usize size, void** buffer) { return Get().Pool.Allocate(size, buffer); },
      .FreePool = [](void* buffer) { return Get().Pool.Free(buffer); },
      .Stall = [](usize microseconds) { return Get().StalledMicroseconds += microseconds, Status::Success; },
      .SetWatchdogTimer = [](usize seconds, u64, usize,
                             auto) { return Get().WatchdogSeconds = seconds, Status::Success; },
  };
  boot_.InstallConfigurationTable = [](const Guid* id, void* table) {
    Get().AddConfigurationTable(*id, table);
    return Status::Success;
  };
  // Comes after the assignment to boot_, which replaces the whole table and would wipe entries
  // bound earlier.
  HandleDatabase::Bind(boot_);
  ImageLoader::Bind(boot_);
  runtime_ = {
      .GetTime = [](Time* time, void*) { return *time = Get().Now, Status::Success; },
      .GetVariable = [](auto name, auto vendor, auto... rest) { return Get().Variables.Get({name, *vendor}, rest...); },
      .GetNextVariableName = [](auto... arguments) { return Get().Variables.Next(arguments...); },
      .SetVariable =
          [](auto name, auto vendor, u32 attributes, usize size, const void* data) {
            return Get().Variables.Set({name, *vendor}, attributes, {static_cast<const u8*>(data), size});
          },
      .ResetSystem = [](ResetType type, Status, usize, const void*) { throw SystemReset{type}; },
  };
  Start();
}

Firmware::~Firmware() { current = nullptr; }

Firmware& Firmware::Get() { return *current; }

void Firmware::Reboot() {
  // The CMOS contents are not touched here, and neither are Now, OnPort and the stall count.
  std::erase_if(Variables.Entries,
                [](const auto& entry) { return !(entry.Attributes & VariableAttribute::NonVolatile); });
  Pool.FreeAll();
  Handles = {};
  Images = {};
  Hii = {};
  Pcds.clear();
  Memory.clear();
  Screen.clear();
  // The pointers in here lead to what the previous boot installed.
  tables_.clear();
  Start();
}

void Firmware::Start() {
  SystemTable& system =
      NewSystemTable() = {.Header = {.Revision = 0x20046}, .ConOut = &screen, .Runtime = &runtime_, .Boot = &boot_};
  // Entered first without a handle, so that the system table is in place while the image's handle
  // is made, then again with that handle.
  EnterImage(nullptr, &system);
  EnterImage(Images.NewImage(Images.VolumeHandle(0), nullptr), &system);
  system.ConsoleOutHandle = *InstallProtocol(screen);
  InstallProtocol(sim::Pcds);
  InstallHardware();
  HiiDatabase::Install();
}

void Firmware::InstallHardware() {
  constexpr u16 CmosIndexPort = 0x72;
  constexpr u16 CmosDataPort = 0x73;
  constexpr auto ReadPort = [](CpuIoProtocol*, u32 width, u64 port, usize, void* buffer) {
    // Writing 0x40 to port 0x72 and then reading port 0x73 gives Cmos[0x40]. The index is a u8, so
    // it cannot leave the 256 bytes. Other ports go to OnPort, or read all ones without it.
    u32 value = Get().Cmos[Get().cmosIndex_];
    if (port != CmosDataPort) value = Get().OnPort ? Get().OnPort(port, std::nullopt) : ~0u;
    std::copy_n(BytesOf(value).data(), 1 << width, static_cast<u8*>(buffer));
    return Status::Success;
  };
  constexpr auto WritePort = [](CpuIoProtocol*, u32 width, u64 port, usize, void* buffer) {
    u32 value = 0;
    std::copy_n(static_cast<u8*>(buffer), 1 << width, MutableBytesOf(value).data());
    if (port == CmosIndexPort) {
      Get().cmosIndex_ = value;
    } else if (port == CmosDataPort) {
      Get().Cmos[Get().cmosIndex_] = value;
    } else if (Get().OnPort) {
      Get().OnPort(port, value);
    }
    return Status::Success;
  };
  // Static because the installed protocol is used through its address long after this function
  // returns.
  static constexpr CpuIoProtocol CpuIo{{ReadMemory, WriteMemory}, {ReadPort, WritePort}};
  InstallProtocol(CpuIo);
}

void Firmware::AddConfigurationTable(const Guid& id, void* table) {
  tables_.push_back({id, table});
  // push_back may move the array, so the system table needs the new address as well as the new
  // count.
  System().Tables = tables_.data();
  System().TableCount = tables_.size();
}

}  // namespace sim
