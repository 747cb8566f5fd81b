/*
 * Boots simulated boards and checks what the run reports. One group boots each board on two
 * engines, one running the firmware image and one native code, and holds their bus traces and end
 * times against each other. The rest provoke one condition each, such as a stack overflow, an
 * endless poll or a read that nothing answers, and check the status or recording that comes back.
 */
#include <gmock/gmock.h>

#include "pei/silicon_init/pch/p2sb.h"
#include "sim/board/p2sb.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

class EveryBoard : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Engines, EveryBoard, testing::ValuesIn(AllBoards));

TEST_P(EveryBoard, BothEnginesMakeTheSameTrace) {
  sim::Machine image(LoadBoard(GetParam()), sim::EngineKind::Image);
  sim::Machine native(LoadBoard(GetParam()), sim::EngineKind::Native);
  // Both machines live through all four boots in the same order, so whatever one boot leaves for
  // the next arises on both sides.
  for (const auto event : {sim::PowerEvent::Cold, sim::PowerEvent::Fast, sim::PowerEvent::Warm, sim::PowerEvent::S3}) {
    const sim::BootResult emulated = image.Boot(event);
    const sim::BootResult compiled = native.Boot(event);
    EXPECT_EQ(emulated.Status, "EFI_SUCCESS");
    // Two empty recordings would also have equal digests, so the comparison needs some accesses to
    // mean anything.
    EXPECT_GT(emulated.Recording.Accesses, 0);
    EXPECT_EQ(emulated.Recording.Digest, compiled.Recording.Digest);
    EXPECT_EQ(emulated.EndNs, compiled.EndNs);
    for (const sim::Cycle& cycle : emulated.Recording.Unclaimed) ADD_FAILURE() << "unclaimed: " << ToString(cycle);
    for (const auto& fault : emulated.Recording.ProtocolFaults) ADD_FAILURE() << "protocol fault: " << fault.Rule;
    for (const std::string& check : emulated.EndState) ADD_FAILURE() << "end state: " << check;
  }
  EXPECT_LE(image.Engine->StackBytes(), 128 * KiB);
}

TEST(ImageEngine, NamesTheFunctionThatBreaksTheRules) {
  // The messages are regular expressions: the dots stand for the rest of the address, and the
  // closing space ends the module's name.
  const std::pair<const char*, const char*> modules[] = {
      {"FlashWriter.efi", "write to flash at 0xFFC0.* in FlashWriter "},
      {"StackEater.efi", "stack overflow at 0xFEEF.* in StackEater "},
  };
  for (const auto& [file, message] : modules) {
    sim::Machine machine(LoadBoard(), sim::EngineKind::Native);
    // Replaces the native engine before the first boot, on the same board.
    machine.Engine = sim::MakeImageEngine(machine.Board, sim::BuildFolder() / "platform" / file);
    EXPECT_THAT(machine.Boot().Status, testing::ContainsRegex(message));
  }
}

// The hang is declared inside the scope that showed the hidden P2SB, and its destructor's access must not stop the
// processor a second time.
TEST(NativeEngine, EndsAsHungWhenTheHangComesInsideAScopeThatRestoresTheHardware) {
  Bench bench(LoadFixture("hidden-p2sb-three-cards"));
  const sim::BootResult boot = bench.RunAlone([] {
    const VisibleP2sb visible;
    // A poll that never ends, its pauses long enough to reach within seconds the hour after which the board gives
    // a boot up.
    for (;;) {
      // Each pause is 60 s of board time, so 60 rounds make the hour.
      MicrosecondDelay(60'000'000);
      P2sbPci.Read<u16>(0xD8);
    }
  });
  EXPECT_THAT(boot.Status, testing::StartsWith("hangs at "));
  EXPECT_FALSE(bench.Board.Get<sim::P2sb>().Hidden());  // the processor stopped before it could hide it again
}

TEST(Board, ReportsAnAccessThatNoDeviceClaims) {
  Bench bench;
  const sim::BootResult boot = bench.RunAlone([] { EXPECT_EQ(IoRead<u16>(0x2E8), 0xFFFF); });
  // Must stop the test on failure, as the next line indexes the first entry.
  ASSERT_EQ(boot.Recording.Unclaimed.size(), 1);
  EXPECT_EQ(ToString(boot.Recording.Unclaimed[0]), "read  io  000002E8 FFFF");
}

TEST(Clock, OvershootsADelayByAtMostAnEighth) {
  Bench bench;
  bench.RunAlone([&] {
    for (const u32 microseconds : {1'000'000, 10, 60, 5'000}) {
      const u64 start = bench.Board.Clock().NowNs();
      MicrosecondDelay(microseconds);
      const u64 waited = bench.Board.Clock().NowNs() - start;
      EXPECT_GE(waited, microseconds * u64{1000});
      // For 10 microseconds the wait may last 10000 to 11250 ns, plus the time of four accesses.
      EXPECT_LE(waited, microseconds * u64{1125} + 4 * sim::Clock::AccessNs);
    }
  });
}

}  // namespace
}  // namespace vey::test
