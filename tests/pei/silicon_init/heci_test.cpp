#include <numeric>

#include "sim/board/hpet.h"
#include "sim/board/me.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using Bytes = std::vector<u8>;

Bytes Counting(usize size) {
  Bytes bytes(size);
  std::iota(bytes.begin(), bytes.end(), 1);
  return bytes;
}

// Buffers have exactly the size that the PPI is told, so the sanitizer sees a byte too many.
class Heci : public testing::Test {
 protected:
  // The messages of silicon init itself are forgotten.
  void Run(const std::function<void()>& code) {
    rig_.After([&] {
      me_.OnMessage = nullptr;
      me_.Messages.clear();
      me_.PacketHeaders.clear();
      code();
    });
  }

  static Status Send(const Bytes& message, u8 host = 0, u8 me = 7) {
    return Installed<HeciPpi>().SendMessage(HeciDevice::Heci1, reinterpret_cast<const u32*>(message.data()),
                                            message.size(), host, me);
  }

  // The buffer is cut to the length received.
  static Status Exchange(Bytes& buffer, u32 sent) {
    u32 length = buffer.size();
    const Status status = Installed<HeciPpi>().SendAndReceive(HeciDevice::Heci1, reinterpret_cast<u32*>(buffer.data()),
                                                              sent, &length, 0, 7);
    buffer.resize(length);
    return status;
  }

  void SetStatus(u32 status1, u32 status4 = 0) {
    me_.Function.Config[0x40] = status1;
    me_.Function.Config[0x64] = status4;
  }

  Rig rig_;
  sim::HeciFunction& me_ = rig_.Get<sim::Me>().Heci1;
};

TEST_F(Heci, MessagesAreCutToTheBufferDepth) {
  const struct {
    u8 Depth;
    usize Size;
    std::vector<u32> Headers;
  } cases[] = {
      {3, 9, {0x00080305, 0x80010305}},
      {3, 8, {0x80080305}},
      {255, 1100, {0x01FC0305, 0x01FC0305, 0x80540305}},  // the pointers wrap too
  };
  Run([&] {
    for (const auto& [depth, size, headers] : cases) {
      me_.Depth = depth;
      EXPECT_EQ(Send(Counting(size), 3, 5), Status::Success);
      EXPECT_EQ(std::exchange(me_.PacketHeaders, {}), headers);
      EXPECT_EQ(me_.Messages.back().Bytes, Counting(size));
    }
    for (const u8 depth : {0, 1}) {
      me_.Depth = depth;
      EXPECT_EQ(Send(Counting(4)), Status::DeviceError);
    }
  });
}

TEST_F(Heci, AnswersAreJoinedByteForByteAndOnlyAnIntactRequestIsSentAgain) {
  const struct {
    std::vector<usize> Packets;
    bool Completes;
    Status Outcome;
    usize Tries;
  } cases[] = {
      {{3, 5, 3}, true, Status::Success, 1},    {{0}, true, Status::Success, 1},
      {{12}, true, Status::BufferTooSmall, 3},  {{8, 4}, true, Status::BufferTooSmall, 1},
      {{11}, false, Status::BufferTooSmall, 1}, {{4, 0}, true, Status::NoResponse, 1},
      {{4}, false, Status::Timeout, 1},
  };
  Run([&] {
    for (const auto& [packets, completes, outcome, tries] : cases) {
      const Bytes answer = Counting(std::reduce(packets.begin(), packets.end()));
      me_.Messages.clear();
      me_.OnMessage = [&](const sim::HeciFunction::Message& request) {
        EXPECT_EQ(request.Bytes, Bytes(5, 0x77));
        usize sent = 0;
        for (const usize& size : packets) {
          me_.SendPacket(std::span(answer).subspan(std::exchange(sent, sent + size), size),
                         completes && &size == &packets.back());
        }
      };
      Bytes buffer(11, 0x77);
      EXPECT_EQ(Exchange(buffer, 5), outcome);
      EXPECT_EQ(buffer, outcome == Status::Success ? answer : Bytes{});
      EXPECT_EQ(me_.Messages.size(), tries);
    }
  });
}

TEST_F(Heci, ARetryHasTheWholeBufferAgain) {
  Run([&] {
    me_.OnMessage = [&](const auto&) {
      if (me_.Messages.size() == 2) me_.SendPacket(Counting(8), true);
    };
    Bytes buffer(8);
    EXPECT_EQ(Exchange(buffer, 4), Status::Success);
    EXPECT_EQ(buffer, Counting(8));
    EXPECT_EQ(me_.Resets, 1);
  });
}

TEST_F(Heci, ASilentMeCostsFiveSecondsATryWhateverTheHpetDoes) {
  const auto waitMs = [&] {
    Bytes buffer(8);
    return rig_.MillisecondsOf([&] { EXPECT_EQ(Exchange(buffer, 4), Status::Timeout); });
  };
  rig_.Policy<HpetIoApicConfig>().HpetBase = 0xFED03000;
  rig_.Get<sim::Hpet>().Start = 0xFF000000;
  Run([&] {
    EXPECT_NEAR(waitMs(), 15'000, 10);
    EXPECT_EQ(me_.Messages.size(), 3);

    LocateConfigBlock<MePreMemConfig>().value()->Flags.SingleHeciTry = 1;
    rig_.ForceBits(0xFED030F0, ~0u, ~0u);
    EXPECT_NEAR(waitMs(), 5'300, 330);
  });
}

TEST_F(Heci, FollowsTheMeThroughItsStates) {
  Run([&] {
    const HeciPpi& heci = Installed<HeciPpi>();
    u32 dword = 0, length = 4;
    EXPECT_EQ(heci.ReadMessage(HeciDevice::Heci1, false, &dword, &length), Status::NoResponse);
    EXPECT_EQ(length, 0);

    me_.MeWantsReset = true;
    EXPECT_EQ(Send(Counting(4)), Status::Success);
    EXPECT_EQ(me_.Resets, 1);

    me_.SendPacket(Counting(4), true);
    length = 4;
    EXPECT_EQ(heci.ReadMessage(HeciDevice::Heci1, false, &dword, &length), Status::Success);
    EXPECT_EQ(dword, 0x04030201);

    me_.Function.Config[0x14] = 1;  // a BAR above 4 GB
    EXPECT_EQ(Send(Counting(4)), Status::DeviceError);
    EXPECT_EQ(heci.GetMeMode(&dword), Status::DeviceError);
  });
}

TEST_F(Heci, TheFilterLetsThroughWhatTheMeCanTakeInItsState) {
  const struct {
    Bytes Header;
    u8 Host, Me;
  } messages[] = {{{0xFF, 0x0C}, 0, 7}, {{0xF0, 1}, 0, 7}, {{0xF0, 3}, 0, 7},   {{0x00, 0x0B}, 0, 7},
                  {{0x11, 1}, 0, 0},    {{0x11, 1}, 0, 7}, {{0x11, 1}, 1, 0x20}};
  const struct {
    u32 Status1, Status4;
    std::string Passes;  // a mark for each message
  } states[] = {
      {0x00005, 0, "xxxxxxx"}, {0x03005, 0, "x......"}, {0x01005, 0, "xx....."},     {0x00025, 0, "xx....."},
      {0x00002, 0, "xx..x.x"}, {0x30005, 0, "xxxx..."}, {0x30005, 0x200, "x......"}, {0xF0001, 0x200, "xxxxxxx"},
      {0x20005, 0, "x......"}, {0x40005, 0, "......."},
  };
  Run([&] {
    for (const auto& [status1, status4, expected] : states) {
      SetStatus(status1, status4);
      std::string passes;
      for (const auto& [header, host, me] : messages) passes += Send(header, host, me) == Status::Success ? 'x' : '.';
      EXPECT_EQ(passes, expected) << std::hex << status1;
    }
    SetStatus(0x03005);
    LocateConfigBlock<MePreMemConfig>().value()->Flags.SkipMessageFilter = 1;
    EXPECT_EQ(Send({0x11, 1}), Status::Success);
  });
}

TEST_F(Heci, SummarizesStatusAndMode) {
  const std::array<u32, 3> cases[] = {
      {0x0000805, 0x200, 0}, {0x1021005, 0x10F, 2}, {0x0050206, 0x086, 4}, {0x00F0003, 0x00F, 5}, {0x0010001, 1, 6}};
  Run([&] {
    for (const auto& expected : cases) {
      std::array<u32, 3> got{expected[0]};
      SetStatus(expected[0]);
      Installed<HeciPpi>().GetMeStatus(&got[1]);
      Installed<HeciPpi>().GetMeMode(&got[2]);
      EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(Installed<HeciPpi>().GetMeStatus(nullptr), Status::InvalidParameter);
  });
}

}  // namespace
}  // namespace vey::test
