// ConfigFormsDriver on the reference platform's setup services, with a browser and a user that the test plays.
#pragma once

#include <deque>
#include <functional>

#include <gmock/gmock.h>

#include "dxe/include/passwords.h"
#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_services.h"
#include "dxe/include/setup_strings.h"
#include "dxe/include/variables/advanced.h"
#include "dxe/include/variables/flags.h"
#include "dxe/include/variables/main.h"
#include "dxe/include/variables/security.h"
#include "sim/uefi/firmware.h"
#include "uefi/services.h"

namespace vey {

extern "C" Status SetupDriverEntry(Handle image, SystemTable* system);

std::string Narrow(Text text);
std::u16string ConfigRequest(const VariableId& store);

class SetupBench : public testing::Test {
 public:
  static inline SetupBench* Current;
  using Lines = std::vector<std::string>;

  SetupBench();
  ~SetupBench() override;
  void StartPlatform();
  Status StartDriver() { return SetupDriverEntry(ThisImage.Image, ThisImage.System); }
  void Reboot();

  template <typename Protocol>
  void Remove() {
    const auto handles = HandlesWith(Protocol::Id);
    for (Handle handle : handles)
      Boot().UninstallProtocolInterface(handle, &Protocol::Id, ProtocolOf<Protocol>(handle));
  }

  // Puts a copy in the protocol's place, for the test to change.
  template <typename Protocol>
  Protocol& Intercept() {
    static Protocol copy;
    const auto* installed = FindProtocol<Protocol>();
    copy = installed != nullptr ? *installed : Protocol{};
    Remove<Protocol>();
    InstallProtocol(copy);
    return copy;
  }

  template <typename Layout>
  Layout& Stored() {
    return *reinterpret_cast<Layout*>(firmware.Variables.Find(Layout::Variable)->Data.data());
  }

  // The browser's edit buffer, loaded at its first use.
  template <typename Layout>
  Layout& Edited() {
    const auto buffer = EditBuffers.try_emplace(Layout::Variable.Name, firmware.Variables.Find(Layout::Variable)->Data);
    return *reinterpret_cast<Layout*>(buffer.first->second.data());
  }

  // Saves one store, as the browser does.
  Status Route(const VariableId& store, ByteView contents);

  // Makes the calls that the stock browser makes for a selection, and gives the answer that counts.
  Status Select(QuestionId question, u64 value = 0);
  Status Follow(QuestionId link);
  // Enter on a checkbox: the browser offers the box's other value, and takes the one handed back unless refused.
  Status Tick(QuestionId question, u8& box);
  bool Restarts(QuestionId question);

  std::string SlotText(u32 slot, const char* language = DefaultLanguage);

  sim::Firmware firmware;
  std::map<std::u16string, sim::Bytes> EditBuffers;
  std::deque<Result<std::u16string>> Typed;  // the answers to the next inputs
  std::function<void()> WhileTyping;         // what the user does while an input waits
  std::deque<Result<u64>> Chosen;            // the values chosen in the next lists; without one, the first
  std::vector<Lines> Dialogs;                // each with its title first; a highlighted line starts with '*'
  std::vector<VariableId> OthersStores;      // var stores that the test's own form sets declare
};

class SetupPages : public SetupBench {
 public:
  SetupPages() { EXPECT_EQ(StartDriver(), Status::Success); }
};

}  // namespace vey
