#include "tests/dxe/boot_flow/bench.h"

#include "dxe/boot_flow/lib/applications.h"
#include "tests/dxe/variable_reads.h"

namespace vey::test {

Bench* Bench::Current;

std::string Narrow(Text text) { return {text.begin(), text.end()}; }

Bench::Bench() {
  Current = this;
  Put(BootOptions{.NetworkBoot = 1, .CdRomBoot = 1, .UsbStorageBoot = 1});
  List(UefiBootOrder::Variable, {});
  List(LegacyBootOrder::Variable, {});
  InstallPlatform();
}

Bench::~Bench() { ExpectEveryReadVariableListed(Machine.Variables); }

void Bench::InstallPlatform() {
  static constexpr auto Prompt = [](const char* which) {
    Current->Log.push_back(which);
    if (Current->PromptAnswers.empty()) return Status::AccessDenied;
    const Status answer = Current->PromptAnswers.front();
    Current->PromptAnswers.pop_front();
    return answer;
  };
  static constexpr AdminPromptProtocol Prompts{.CheckAdmin = [] { return Prompt("admin?"); },
                                               .CheckBootAdmin = [] { return Prompt("boot admin?"); }};

  static constexpr auto Choose = [](MenuItem* const* items, const ScanCode* keys, u64* value) {
    Current->ShownItems.clear();
    for (; *items != nullptr; ++items)
      Current->ShownItems.push_back(Narrow((*items)->Text) +
                                    (keys != nullptr ? " " + std::to_string(int(*keys++)) : ""));
    if (Current->MenuAnswers.empty()) return Status::DeviceError;
    const Result<u64> answer = Current->MenuAnswers.front();
    Current->MenuAnswers.pop_front();
    *value = answer.value_or(*value);
    return StatusOf(answer);
  };
  static constexpr PopupMenuProtocol Popups{
      .ShowListDialog = [](auto, usize, auto, MenuItem* const* items, bool, bool, u16, u64* value, bool,
                           bool) { return Choose(items, nullptr, value); },
      .ShowHotKeyMenu = [](auto, usize, auto, MenuItem* const* items, const ScanCode* keys, bool, bool, u16, u64* value,
                           bool, bool) { return Choose(items, keys, value); }};
  static constexpr MessageBoxProtocol Boxes{
      [](const char16_t* title, const char16_t* const* lines, usize count, auto...) {
        std::string box = "[" + Narrow(title) + "]";
        for (const char16_t* line : std::span(lines, count)) box += Narrow(line) + "|";
        return Current->Log.push_back(box), Status::Success;
      }};

  static constexpr auto No = [](AmtStateProtocol*, bool*) { return Status::Success; };
  static constexpr AmtStateProtocol State{
      .StorageRedirection = [](auto, bool* is) { return *is = Current->Amt.Redirection, Status::Success; },
      .KeepSecureBoot = [](auto, bool* is) { return *is = Current->Amt.KeepSecureBoot, Status::Success; },
      .EnterSetup = [](auto, bool* is) { return *is = Current->Amt.EnterSetup, Status::Success; },
      .PauseBoot = [](auto, bool* is) { return *is = Current->Amt.Pause, Status::Success; },
      .InhibitPrompt = [](auto, bool* is) { return *is = Current->Amt.InhibitPrompt, Status::Success; },
      .Spare = No,
      .LockKeyboard = [](auto, bool* is) { return *is = Current->Amt.KeyboardLocked, Status::Success; },
      .SerialOverLan = [](auto, bool* is) { return *is = Current->Amt.Sol, Status::Success; }};
  static constexpr AsfBootOptionsProtocol Asf{.GetBootOptions = [](auto, const AsfBootOptions** options) {
    return *options = &Current->Amt.Request, Status::Success;
  }};

  InstallProtocol(Prompts);
  InstallProtocol(Popups);
  InstallProtocol(Boxes);
  InstallProtocol(Hooks = {});
  if (Amt.Present) {
    InstallProtocol(State);
    InstallProtocol(Asf);
  }
  Machine.Images.AddFirmwareFile(MenuAppFileGuid, MenuMain);
  const std::pair<Guid, const char*> applications[] = {{SetupAppFileGuid, "setup"},
                                                       {DiagnosticsAppFileGuid, "diagnostics"},
                                                       {OptionRomAppFileGuid, "roms"},
                                                       {BootMenuAppFileGuid, "boot menu"},
                                                       {BiosUpdateAppFileGuid, "update"}};
  for (const auto& [file, name] : applications) Machine.Images.AddFirmwareFile(file, Logs(name), 1);
}

void Bench::Reboot() {
  Machine.Reboot();
  devices_.clear();
  InstallPlatform();
}

void Bench::StartMenu(StartupMenuKey key) { StartFvApplication(MenuAppFileGuid, BytesOf(key)); }

bool Bench::Resets(const std::function<void()>& action) {
  try {
    action();
    return false;
  } catch (const sim::SystemReset&) {
    Reboot();
    return true;
  }
}

void Bench::UnderEveryFailure(const std::function<void()>& plugIn, const std::function<void()>& action,
                              const std::function<void()>& check) {
  enum Kind { Allocation, Write, Power };
  const auto variables = Machine.Variables.Entries;
  for (const Kind kind : {Allocation, Write, Power}) {
    bool struck = true;
    for (usize successes = 0; struck && !HasFailure(); ++successes) {
      SCOPED_TRACE(testing::Message() << "failure of kind " << kind << " after " << successes);
      Machine.Variables.Entries = variables;
      Reboot();
      plugIn();
      Log.clear();

      sim::FailurePoint power;
      sim::FailurePoint& point = kind == Allocation ? Machine.Pool.Failure
                                 : kind == Write    ? Machine.Variables.WriteFailure
                                                    : power;
      Machine.Variables.OnWrite = [&](const VariableId&) {
        return power.Strikes() ? throw sim::SystemReset{} : Status::Success;
      };
      point.FailAfter(successes);
      const usize blocks = Machine.Pool.LiveBlocks();
      if (!Resets(action)) EXPECT_EQ(Machine.Pool.LiveBlocks(), blocks);
      struck = point.Calls >= std::exchange(point.FailingCall, 0);
      Machine.Variables.OnWrite = nullptr;

      Reboot();
      plugIn();
      check();
    }
  }
}

sim::ImageLoader::Program Bench::Logs(std::string name) {
  return [=, this](Handle, SystemTable*) {
    std::string line = name;
    for (const u8 byte : Machine.Images.Started.back().LoadOptions)
      line += {' ', "0123456789ABCDEF"[byte / 16], "0123456789ABCDEF"[byte % 16]};
    return Log.push_back(line), Status::Success;
  };
}

Bytes Bench::Get(const VariableId& id) {
  const auto* entry = Machine.Variables.Find(id);
  return entry != nullptr ? entry->Data : Bytes{};
}

Numbers Bench::Order() {
  const auto order = ReadOptionOrder();
  return {order->begin(), order->end()};
}

Lines Bench::Descriptions() {
  Lines names;
  for (const BootLoadOption& option : GetBootOptions()) names.push_back(Narrow(option.Description.View()));
  return names;
}

void Bench::Store(u16 number, Text description, const Path& path, u32 flags, ByteView data, u32 attributes) {
  auto option = *InitLoadOption(description, path, data);
  option.OptionNumber = number;
  option.Attributes = attributes;
  option.Tail.Flags = flags;
  ASSERT_EQ(AddLoadOptionVariable(option), Status::Success);
}

void Bench::List(const VariableId& list, const Numbers& numbers, std::optional<u16> disabled) {
  VendorBootList contents{.ListEnabled = 1};
  for (const u16 number : numbers) {
    contents.BootNumber[contents.Count] = number;
    contents.EntryEnabled[contents.Count] = number != disabled;
    contents.Position[contents.Count] = numbers.size() - contents.Count;  // shown in reverse
    ++contents.Count;
  }
  Machine.Variables.Put(list, BytesOf(contents));
}

Status Bench::BootNumber(u16 number) {
  auto option = GetBootOptionByNumber(number);
  RETURN_IF_ERROR(option);
  BootFromOption(*option);
  return option->Status;
}

void Bench::SetHobs(PiBootMode mode, const std::vector<std::pair<Guid, Bytes>>& hobs) {
  const auto append = [&](ByteView bytes) { hobs_.insert(hobs_.end(), bytes.begin(), bytes.end()); };
  hobs_ = ToBytes(BytesOf(HandoffHob{{HobType::Handoff, sizeof(HandoffHob)}, 9, mode}));
  for (auto [name, data] : hobs) {
    data.resize(AlignUp(data.size(), 8));
    append(BytesOf(GuidHob{{HobType::GuidExtension, static_cast<u16>(sizeof(GuidHob) + data.size())}, name}));
    append(data);
  }
  append(BytesOf(HobHeader{HobType::EndOfList, sizeof(HobHeader)}));
  Machine.AddConfigurationTable(HobListTableGuid, hobs_.data());
}

}  // namespace vey::test
