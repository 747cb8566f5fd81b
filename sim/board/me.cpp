/*
 * Plays the firmware side of the Management Engine: it adds PCI functions on device 22, fills in
 * status registers and replies to host messages. Messages come in through the handler that the
 * constructor puts on Heci1; it decodes the request, records some of what passed and sends a
 * reply. Public fields steer those replies and one status bit, and a reset clears the records.
 */
#include "sim/board/me.h"

#include <algorithm>
#include <cstring>

#include "sim/board/pch.h"

namespace sim {
namespace {

constexpr u32 Status1 = 0x40;
constexpr u32 UmaSize = 0x44;
constexpr u32 Status2 = 0x48;
constexpr unsigned WarmResetWanted = 7;
constexpr u32 Status4 = 0x64;

constexpr u8 Client = 7;
constexpr u32 Response = 1 << 15;
constexpr u32 Refused = 1 << 24;
enum Request : u32 { DramIsReady = 0x01F0, FlagQuery = 0x01F1, VersionQuery = 0x01F2, GlobalReset = 0x0B00 };

// The lane settings are built for the stepping of the PCH.
u16 PchVersion(Board& board) {
  const Pch& pch = board.Get<Pch>();
  const u8 revision = board.Description().Pch.Revision;
  if (pch.IsSecondGeneration) return 0x2D00;
  if (pch.IsLp) return revision < 0x20 ? 0x954D : 0x1AEC;
  return revision < 0x30 ? 0xEFD0 : 0xC602;
}

// The revisions of the PCH's steppings, by generation and series.
bool IsKnownStepping(Board& board) {
  const Pch& pch = board.Get<Pch>();
  const u8 revision = board.Description().Pch.Revision;
  const auto any = [revision](std::initializer_list<u8> revisions) {
    return std::ranges::count(revisions, revision) != 0;
  };
  if (pch.IsSecondGeneration) return revision == 0x00;
  // A revision can be known on one series and not on the other: 0x30 is known without IsLp but not
  // with it.
  return pch.IsLp ? any({0x10, 0x11, 0x20, 0x21}) : any({0x10, 0x20, 0x30, 0x31});
}

}  // namespace

// An ME whose firmware was built with other settings, such as a later build of them, holds another version.
Me::Me(Board& board)
    : Heci1(board, 0),
      Heci2(board, 1),
      Heci3(board, 4),
      PchChipsetInit(PchVersion(board)),
      PchSteppingKnown(IsKnownStepping(board)),
      ChipsetInitVersion(board.HasFault("me-other-chipset-init") ? static_cast<u16>(PchChipsetInit + 1)
                                                                 : PchChipsetInit),
      clock_(board.Clock()) {
  Pci& pci = board.Get<Pci>();
  pci.Add(22, 2, 0xA13C8086, 0x01018500);
  pci.Add(22, 3, 0xA13D8086, 0x07000200);
  if (board.HasFault("me-absent")) {
    // At throws for a function that was never added, so this loop must come after all five exist.
    for (const u8 number : {0, 1, 2, 3, 4}) pci.At(22, number).Visible = [] { return false; };
  }

  for (HeciFunction* heci : {&Heci1, &Heci2, &Heci3}) {
    heci->Function.Config.Define(Status1, {.Default = 0x245, .ReadOnly = ~0u});  // running normally
  }
  RegisterFile& config = Heci1.Function.Config;
  config.Define(UmaSize, {.Default = 1 << 16 | UmaMb, .ReadOnly = ~0u});
  config.Define(Status2, {.Default = 1 << 8, .ReadOnly = ~0u});   // valid
  config.Define(Status4, {.Default = 1 << 19, .ReadOnly = ~0u});  // the TPM is ready
  // Worked out at each read, so a change to WantsWarmReset shows the next time the host looks.
  config.OnRead(Status2, [&] { config.SetBit(Status2, WarmResetWanted, WantsWarmReset); });

  if (!board.HasFault("me-silent")) Heci1.OnMessage = [this](const auto& message) { Answer(message); };
}

bool Me::Decode(Cycle& cycle) { return Heci1.Decode(cycle) || Heci2.Decode(cycle) || Heci3.Decode(cycle); }

void Me::Reset(ResetKind kind) {
  for (HeciFunction* heci : {&Heci1, &Heci2, &Heci3}) heci->Reset();
  ChipsetInitAnswered.reset();
  DramInitDone.reset();
  // At power-on the wishes stay, so those set beforehand hold for the first boot.
  // ChipsetInitVersion is left alone by every reset.
  if (kind == ResetKind::PowerOn) return;
  DramInitDoneAction = 0;
  WantsOverclockingReset = WantsWarmReset = false;
}

void Me::Answer(const HeciFunction::Message& message) {
  const usize size = message.Bytes.size();
  // Zeroed because a short message fills only part of it: after six bytes the upper half of data
  // is still zero, which the comparison with 0x0102 below relies on.
  std::array<u32, 2> request{};
  if (message.MeAddress != Client || size < sizeof(u32)) return;
  std::memcpy(request.data(), message.Bytes.data(), std::min(size, sizeof(request)));
  const auto [header, data] = request;

  const auto send = [this](std::initializer_list<u32> dwords) {
    Heci1.SendPacket({reinterpret_cast<const u8*>(dwords.begin()), dwords.size() * sizeof(u32)}, true);
  };
  if (header == DramIsReady && size == 8) {
    DramInitDone = data;
    send({header | Response, DramInitDoneAction});
  } else if (header == FlagQuery && size == 8) {
    send({header | Response, WantsOverclockingReset});
  } else if (header == VersionQuery && size == 4) {
    // Only the first question sets the version and time on record; later ones are answered without
    // moving them.
    if (!ChipsetInitAnswered) ChipsetInitAnswered = {ChipsetInitVersion, clock_.NowNs()};
    send({header | Response, ChipsetInitVersion});
  } else if (header == GlobalReset && size == 6 && data == 0x0102) {
    send({header | Response});
  } else {
    // A known header with the wrong size ends here too: 0x01F0 in a message of four bytes is
    // answered with 0x010081F0.
    send({header | Response | Refused});
  }
}

}  // namespace sim
