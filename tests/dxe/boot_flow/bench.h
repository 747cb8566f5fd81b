// A machine with the platform around the boot flow scripted. What the user would notice is written to Log.
#pragma once

#include <deque>

#include <gtest/gtest.h>

#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/include/amt.h"
#include "dxe/include/bds_hooks.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/dialogs.h"
#include "dxe/include/setup_variables.h"
#include "dxe/include/startup_menu.h"
#include "tests/dxe/boot_flow/devices.h"

namespace vey {
extern "C" Status BootFlowDriverEntry(Handle image, SystemTable* system);
extern "C" Status MenuMain(Handle image, SystemTable* system);
}  // namespace vey

namespace vey::test {

using Lines = std::vector<std::string>;
using Numbers = std::vector<u16>;

std::string Narrow(Text text);

struct AmtScript {
  bool Present = true;
  bool Redirection = false, KeepSecureBoot = false, EnterSetup = false, Pause = false, InhibitPrompt = false,
       KeyboardLocked = false, Sol = false;
  AsfBootOptions Request{};
};

class Bench : public testing::Test {
 protected:
  Bench();
  ~Bench() override;

  // Leaves only what survives a reset, and puts the platform back.
  void Reboot();
  void StartDriver() { BootFlowDriverEntry(ThisImage.Image, &System()); }
  void StartMenu(StartupMenuKey key);

  // Whether the action reset the system; if so, the next boot has begun.
  bool Resets(const std::function<void()>& action);

  // Runs the action once for each allocation and each variable write in it failing, and once with the power failing at
  // each write. Every run starts from the variables as they are now; `check` runs in the boot after it.
  void UnderEveryFailure(const std::function<void()>& plugIn, const std::function<void()>& action,
                         const std::function<void()>& check);

  // A program that logs its name, and its load options in hexadecimal.
  sim::ImageLoader::Program Logs(std::string name);

  template <typename Device>
  Device& Plug(auto&&... arguments) {
    const auto device = std::make_shared<Device>(arguments...);
    devices_.push_back(device);
    return *device;
  }

  template <typename T>
  void Put(const T& value, u32 attributes = VariableAttribute::All) {
    Machine.Variables.Put(T::Variable, BytesOf(value), attributes);
  }
  // As the owner's setup pages store a setting: out of the operating system's reach.
  template <typename T>
  void PutOwnerSetting(const T& value) {
    Put(value, VariableAttribute::FirmwareOnly);
  }
  Bytes Get(const VariableId& id);  // empty when it is absent
  Numbers Order();
  Lines Descriptions();

  // Appends an option to BootOrder.
  void Store(u16 number, Text description, const Path& path, u32 flags = 0, ByteView data = {}, u32 attributes = 1);
  void List(const VariableId& list, const Numbers& numbers, std::optional<u16> disabled = {});
  Status BootNumber(u16 number);
  void SetHobs(PiBootMode mode, const std::vector<std::pair<Guid, Bytes>>& hobs);
  Lines TakeLog() { return std::exchange(Log, {}); }

  sim::Firmware Machine;
  Lines Log;
  AmtScript Amt;
  BdsHookTable Hooks{};
  std::deque<Status> PromptAnswers;     // then AccessDenied
  std::deque<Result<u64>> MenuAnswers;  // then the menu fails
  Lines ShownItems;                     // each with its hot key's scan code

  static Bench* Current;

 private:
  void InstallPlatform();

  std::vector<std::shared_ptr<void>> devices_;
  Bytes hobs_;
};

}  // namespace vey::test
