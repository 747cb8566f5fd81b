#include "tests/dxe/setup_pages/bench.h"

#include <charconv>

#include <fmt/ranges.h>

#include "base/hardware.h"
#include "dxe/include/dialogs.h"
#include "dxe/setup_pages/callback.h"
#include "dxe/setup_pages/config_access.h"
#include "platform/dxe/setup_services/services.h"
#include "tests/dxe/variable_reads.h"

namespace vey {
namespace {

u64 MicrocodeMsr = 0x1122334455667788;

SetupBench& Bench() { return *SetupBench::Current; }
std::u16string Widen(std::string_view text) { return {text.begin(), text.end()}; }

// Values are written with their last byte first.
std::u16string Settings(ByteView block, usize offset, usize width) {
  std::string text = fmt::format("OFFSET={:x}&WIDTH={:x}&VALUE=", offset, width);
  while (width-- > 0) text += fmt::format("{:02x}", block[offset + width]);
  return Widen(text);
}

Status ApplySettings(Text configuration, MutableBytes block) {
  const std::string text = Narrow(configuration);
  for (usize at = 0; (at = text.find("OFFSET=", at)) != text.npos; ++at) {
    usize offset = 0, width = 0;
    int value = 0;
    if (sscanf(&text[at], "OFFSET=%zx&WIDTH=%zx&VALUE=%n", &offset, &width, &value) != 2)
      return Status::InvalidParameter;
    if (!Slice(block, offset, width)) return Status::BufferTooSmall;
    // A value with too few digits, or with other characters, is refused as the host's own conversion refuses it.
    for (const char* digit = &text[at + value]; width-- > 0; digit += 2) {
      if (digit + 2 > text.data() + text.size()) return Status::InvalidParameter;
      const auto [end, error] = std::from_chars(digit, digit + 2, block[offset + width], 16);
      if (error != std::errc{} || end != digit + 2) return Status::InvalidParameter;
    }
  }
  return Status::Success;
}

// Serves requests for a whole block or for its start.
constexpr ConfigRoutingProtocol Routing = {
    .BlockToConfig =
        [](auto, const char16_t* request, const u8* block, usize size, char16_t** results, const char16_t** progress) {
          const Text header = Text(request).substr(0, Text(request).find(u"&OFFSET"));
          *results = PoolString::CopyOf(std::u16string(header) + u'&' + Settings({block, size}, 0, size)).Release();
          *progress = request + 1;
          return *results != nullptr ? Status::Success : Status::OutOfResources;
        },
    .ConfigToBlock = [](auto, const char16_t* configuration, u8* block, usize* size,
                        const char16_t**) { return ApplySettings(configuration, {block, *size}); },
};

constexpr FormBrowserProtocol Browser = {
    .BrowserCallback = [](auto, usize* size, char16_t* settings, bool retrieve, const Guid*, const char16_t* name) {
      const auto buffer = Bench().EditBuffers.find(name);
      if (buffer == Bench().EditBuffers.end()) return Status::NotFound;
      if (!retrieve) return ApplySettings(settings, buffer->second);
      const std::u16string text = Settings(buffer->second, 0, buffer->second.size()) + u'\0';
      if (std::exchange(*size, ElementBytes(text).size()) < ElementBytes(text).size()) return Status::BufferTooSmall;
      std::ranges::copy(text, settings);
      return Status::Success;
    }};

Status Answer(u16* length, char16_t** text) {
  if (Bench().WhileTyping) Bench().WhileTyping();
  if (Bench().Typed.empty()) return ADD_FAILURE() << "an input too many", Status::Aborted;
  const auto typed = Bench().Typed.front();
  Bench().Typed.pop_front();
  RETURN_IF_ERROR(typed);
  *length = typed->size();
  *text = PoolString::CopyOf(*typed).Release();
  return *text != nullptr ? Status::Success : Status::OutOfResources;
}

void Record(const char16_t* title, MessageLine* const* lines) {
  auto& dialog = Bench().Dialogs.emplace_back(1, Narrow(title));
  for (; *lines != nullptr; ++lines) dialog.push_back(((*lines)->Highlighted ? "*" : "") + Narrow(+(*lines)->Text));
}

constexpr PopupMenuProtocol Popups = {
    .ShowListDialog =
        [](auto title, auto, auto lines, auto, auto, auto, auto, u64* value, auto...) {
          Record(title, lines);
          if (Bench().Chosen.empty()) return Status::Success;
          const auto chosen = Bench().Chosen.front();
          Bench().Chosen.pop_front();
          if (chosen) *value = *chosen;
          return StatusOf(chosen);
        },
    .InputText = [](auto title, auto, auto lines, auto, auto, auto length,
                    auto text) { return Record(title, lines), Answer(length, text); },
};

constexpr PasswordInputProtocol PasswordInput = {
    .Input = [](auto, auto, auto, auto, auto, auto length, auto text) { return Answer(length, text); },
    .Message =
        [](auto title, usize count, auto lines, auto...) {
          auto& dialog = Bench().Dialogs.emplace_back(1, Narrow(title));
          for (const char16_t* line : std::span(lines, count)) dialog.push_back(Narrow(line));
          return Status::Success;
        },
};

Status Call(BrowserAction action, QuestionId question, u64 value = 0) {
  BrowserRequest request = BrowserRequest::None;
  return SetupCallback(nullptr, action, question, 0, &value, &request);
}

}  // namespace

// A processor that loads its microcode revision at CPUID 1.
u64 ReadMsr(u32 index) { return index == 0x8B ? MicrocodeMsr : 0; }
void WriteMsr(u32, u64 value) { MicrocodeMsr = value; }
CpuidResult Cpuid(u32 leaf, u32) {
  if (leaf == 1) MicrocodeMsr |= u64{0xC6} << 32;
  return {};
}
u64 ReadTimeStampCounter() { return __builtin_ia32_rdtsc(); }

std::string Narrow(Text text) { return {text.begin(), text.end()}; }

std::u16string ConfigRequest(const VariableId& store) {
  std::string text = fmt::format("GUID={:02x}&NAME=", fmt::join(BytesOf(store.Vendor), ""));
  for (const u16 character : Text(store.Name)) text += fmt::format("{:04x}", character);
  return Widen(text + "&PATH=7fff0400");
}

SetupBench::SetupBench() {
  Current = this;
  StartPlatform();
}

SetupBench::~SetupBench() { vey::test::ExpectEveryReadVariableListed(firmware.Variables, OthersStores); }

void SetupBench::StartPlatform() {
  using namespace platform;
  for (const auto install :
       {SeedSetupVariables, InstallDefaultsService, InstallBoardDescription, InstallQuestionDispatcher,
        InstallBrowserServices, InstallPasswordService, InstallSmmStandIn}) {
    EXPECT_EQ(install(), Status::Success);
  }
  InstallProtocol(Routing);
  InstallProtocol(Browser);
  InstallProtocol(Popups);
  InstallProtocol(PasswordInput);
  MicrocodeMsr = 0x1122334455667788;
}

void SetupBench::Reboot() {
  firmware.Reboot();
  EditBuffers.clear();
  StartPlatform();
  EXPECT_EQ(StartDriver(), Status::Success);
}

Status SetupBench::Route(const VariableId& store, ByteView contents) {
  const char16_t* progress = nullptr;
  return SetupRouteConfig(nullptr, (ConfigRequest(store) + u'&' + Settings(contents, 0, contents.size())).c_str(),
                          &progress);
}

Status SetupBench::Follow(QuestionId link) {
  using enum BrowserAction;
  for (const BrowserAction action : {Retrieve, DefaultStandard, FormOpen, FormClose}) Call(action, link);
  return Call(Changing, link);
}

Status SetupBench::Select(QuestionId question, u64 value) {
  const Status changing = Follow(question);
  const Status changed = Call(BrowserAction::Changed, question, value);
  return changing == Status::Unsupported ? changed : changing;
}

Status SetupBench::Tick(QuestionId question, u8& box) {
  u64 value = box ^ 1u;
  BrowserRequest request = BrowserRequest::None;
  const Status answer = SetupCallback(nullptr, BrowserAction::Changing, question, 0, &value, &request);
  if (answer != Status::Success && answer != Status::Unsupported) return answer;
  box = static_cast<u8>(value);
  Call(BrowserAction::Changed, question, value);
  return answer;
}

bool SetupBench::Restarts(QuestionId question) {
  try {
    Select(question);
    return false;
  } catch (const sim::SystemReset& reset) {
    EXPECT_EQ(reset.Type, ResetType::Cold);
    return true;
  }
}

std::string SetupBench::SlotText(u32 slot, const char* language) {
  HiiHandle list = nullptr;
  StringId id = 0;
  EXPECT_EQ(FindProtocol<SetupStringProtocol>()->LookupSetupString(slot, &list, &id), Status::Success);
  return Narrow(GetHiiString(list, id, language).View());
}

}  // namespace vey
