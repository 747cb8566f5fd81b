#include "sim/board/smbus.h"

#include <deque>

#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using enum SmbusOperation;
using Bytes = std::vector<u8>;

// Notes what it is sent, and answers from a script.
struct ScriptedDevice : sim::SmbusSlave {
  bool Write(std::span<const u8> bytes) override { return Heard.assign(bytes.begin(), bytes.end()), true; }
  u8 ReadByte() override { return Answer.at(Taken++); }

  Bytes Heard;
  Bytes Answer;
  usize Taken = 0;
};

// Devices that know address resolution. The first one without an address wins the bus.
struct ArpDevices : sim::SmbusSlave {
  struct Device {
    u8 Capabilities;
    u8 Address = 0x7F;
    bool Refuses = false;
    bool Resolved = false;
  };

  Bytes UdidOf(usize index) const {
    return {Devices[index].Capabilities, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, static_cast<u8>(index)};
  }

  bool Write(std::span<const u8> bytes) override {
    if (bytes[0] == 1) return !Devices.empty();
    if (bytes[0] == 3) {
      const auto winner = std::ranges::find(Devices, false, &Device::Resolved);
      if (winner == Devices.end()) return false;
      const Bytes udid = UdidOf(winner - Devices.begin());
      Answer.assign(udid.begin(), udid.end());
      Answer.push_front(17);
      Answer.push_back(winner->Address << 1 | 1);
      return true;
    }
    Device& device = Devices.at(bytes[17]);
    if (bytes[1] != 17 || !std::ranges::equal(bytes.subspan(2, 16), UdidOf(bytes[17])) || device.Refuses) return false;
    device.Address = bytes[18] >> 1;
    return device.Resolved = true;
  }
  u8 ReadByte() override {
    const u8 byte = Answer.front();
    Answer.pop_front();
    return byte;
  }

  std::vector<Device> Devices;
  std::deque<u8> Answer;
};

class Smbus : public testing::Test {
 protected:
  static constexpr u8 Address = 0x2A;

  Smbus() {
    host_.Attach(Address, device_);
    host_.Attach(0x61, arp_);
    rig_.Policy<SmbusConfig>().Flags.ArpEnable = 1;
  }

  static const Smbus2Ppi* Ppi() { return &Installed<Smbus2Ppi>(); }
  static Status Execute(SmbusOperation operation, usize& length, Bytes& buffer, bool pec = false,
                        u8 address = Address) {
    return Ppi()->Execute(Ppi(), {address}, 0xC0, operation, pec, &length, buffer.data());
  }
  static Status WriteOneByte(bool pec = false, u8 address = Address) {
    usize length = 1;
    Bytes buffer{1};
    return Execute(WriteByte, length, buffer, pec, address);
  }
  static Status ArpAll() { return Ppi()->ArpDevice(Ppi(), true, nullptr, nullptr); }
  static std::span<SmbusDeviceMapEntry> Map() {
    usize length = 0;
    SmbusDeviceMapEntry* map = nullptr;
    Ppi()->GetArpMap(Ppi(), &length, &map);
    return {map, length / sizeof(*map)};
  }
  static Bytes MapAddresses() {
    Bytes addresses;
    for (const SmbusDeviceMapEntry& entry : Map()) addresses.push_back(entry.Slave.Address);
    return addresses;
  }

  Rig rig_;
  sim::SmbusHost& host_ = rig_.Get<sim::SmbusHost>();
  ScriptedDevice device_;
  ArpDevices arp_;
};

TEST_F(Smbus, EveryOperationMovesItsBytes) {
  const struct {
    SmbusOperation Operation;
    usize Length;
    Bytes Heard, Answer, Buffer;  // the buffer starts as 1, 2, 3, ...
  } cases[] = {
      {QuickRead, 0, {}, {}, {}},
      {QuickWrite, 0, {}, {}, {}},
      {ReceiveByte, 4, {}, {9}, {9}},
      {SendByte, 4, {1}, {}, {1}},
      {ReadByte, 1, {0xC0}, {9}, {9}},
      {ReadByte, 2, {0xC0}, {9, 8}, {9, 8}},
      {ReadByte, 5, {0xC0}, {9, 8, 7, 6, 5}, {9, 8, 7, 6, 5}},
      {WriteByte, 0, {0xC0, 1}, {}, {1}},
      {ReadWord, 4, {0xC0}, {9, 8}, {9, 8}},
      {WriteWord, 2, {0xC0, 1, 2}, {}, {1, 2}},
      {ReadBlock, 32, {0xC0}, {3, 9, 8, 7}, {9, 8, 7}},
      {WriteBlock, 3, {0xC0, 3, 1, 2, 3}, {}, {1, 2, 3}},
      {ProcessCall, 2, {0xC0, 1, 2}, {9, 8}, {9, 8}},
      {BlockProcessCall, 2, {0xC0, 2, 1, 2}, {3, 9, 8, 7}, {9, 8, 7}},
  };
  rig_.After([&] {
    for (auto [operation, length, heard, answer, expected] : cases) {
      SCOPED_TRACE(int(operation));
      device_ = {};
      device_.Answer = answer;
      Bytes buffer{1, 2, 3, 4, 5};
      EXPECT_EQ(Execute(operation, length, buffer), Status::Success);
      buffer.resize(length);
      EXPECT_EQ(buffer, expected);
      EXPECT_EQ(device_.Heard, heard);
      EXPECT_EQ(device_.Taken, answer.size());
    }
  });
}

TEST_F(Smbus, LengthsThatDoNotFitAreRefusedAndTheBufferIsLeftAlone) {
  const struct {
    SmbusOperation Operation;
    usize Length;
    bool Pec;
    u8 DeviceCount;
    Status Outcome;
    usize LengthAfter = Length;
  } cases[] = {
      {QuickRead, 0, true, 0, Status::Unsupported},
      {ReadByte, 2, true, 0, Status::Unsupported},
      {ReadByte, 0, false, 0, Status::BufferTooSmall},
      {ReadByte, 257, false, 0, Status::InvalidParameter},
      {WriteWord, 1, false, 0, Status::BufferTooSmall},
      {WriteBlock, 33, false, 0, Status::InvalidParameter},
      {SmbusOperation{12}, 1, false, 0, Status::InvalidParameter},
      {ReadBlock, 1, false, 20, Status::BufferTooSmall, 20},
      {BlockProcessCall, 1, false, 0, Status::BufferTooSmall},
      {BlockProcessCall, 1, false, 32, Status::DeviceError},
  };
  rig_.After([&] {
    for (auto [operation, length, pec, count, outcome, lengthAfter] : cases) {
      device_ = {};
      device_.Answer.assign(33, count);
      Bytes buffer{0x55};
      EXPECT_EQ(Execute(operation, length, buffer, pec), outcome) << int(operation);
      EXPECT_EQ(length, lengthAfter);
      EXPECT_EQ(buffer[0], 0x55);
    }
    EXPECT_EQ(Ppi()->Execute(Ppi(), {Address}, 0, ReadByte, false, nullptr, nullptr), Status::InvalidParameter);
  });
}

TEST_F(Smbus, BusFaultsAreReportedAndLeaveTheControllerUsable) {
  rig_.After([&] {
    EXPECT_EQ(WriteOneByte(false, Address + 1), Status::DeviceError);
    host_.Collisions = 3;
    EXPECT_EQ(WriteOneByte(), Status::DeviceError);
    host_.CorruptPec = true;
    EXPECT_EQ(WriteOneByte(/*pec=*/true), Status::CrcError);
    host_.Collisions = 2;
    EXPECT_EQ(WriteOneByte(), Status::Success);

    // Another owner takes the semaphore, and must keep it.
    IoRead<u8>(0xEFA0);
    EXPECT_EQ(WriteOneByte(), Status::Timeout);
    EXPECT_EQ(IoRead<u8>(0xEFA0), 0x40);

    rig_.ForceBits(0xEFA0, 0xFF, 0);
    EXPECT_NEAR(rig_.MillisecondsOf([] { EXPECT_EQ(WriteOneByte(), Status::Timeout); }), 1100, 100);
  });
}

TEST_F(Smbus, AHostNotifyReachesItsCallbackOnceEvenIfThatUsesTheBus) {
  static int calls;
  calls = 0;
  const auto callback = [](const Smbus2Ppi*, SmbusAddress slave, usize data) {
    EXPECT_EQ(slave.Address << 16 | data, 0x2A1234);
    ++calls;
    return WriteOneByte();
  };
  rig_.After([&] {
    EXPECT_EQ(Ppi()->Notify(Ppi(), {Address}, 0, nullptr), Status::InvalidParameter);
    for (const u32 index : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
      EXPECT_EQ(Ppi()->Notify(Ppi(), {Address + index % 2}, 0x1234 + index / 2, callback),
                index < 8 ? Status::Success : Status::OutOfResources);
    }
    host_.HostNotify(Address, 0x1234);
    WriteOneByte();
    WriteOneByte();
  });
  EXPECT_EQ(calls, 1);
}

TEST_F(Smbus, ArpGivesFreeAddressesAndEndsAtADeviceThatRefuses) {
  // 3 to 0x0F are always reserved, and here 0x10 is too. A count above 128 must not lead past the list.
  rig_.Policy<SmbusConfig>().ReservedAddresses[127] = 0x10 << 1;
  rig_.Policy<SmbusConfig>().ReservedAddressCount = 255;
  arp_.Devices = {{0x80}, {0x00, 0x11}, {0x40, 0x11}, {0x40, 0x33}, {.Capabilities = 0x80, .Refuses = true}};
  rig_.After([&] {
    // What lies past the list then looks like address 0x11.
    Ppi()->Notify(Ppi(), {0x11 << 1}, 0, [](auto...) { return Status::Success; });
    EXPECT_EQ(ArpAll(), Status::Success);
    EXPECT_THAT(MapAddresses(), ElementsAre(0x11, 0x11, 0x12, 0x33));
    EXPECT_EQ(arp_.Devices[2].Address, 0x12);
    EXPECT_EQ(Map()[2].Udid, (SmbusUdid{0x0D0E0F02, 0x0B0C, 0x090A, 0x0708, 0x0506, 0x0304, 2, 0x40}));

    arp_.Devices[4].Refuses = false;
    SmbusUdid udid{0x0D0E0F04, 0x0B0C, 0x090A, 0x0708, 0x0506, 0x0304, 2, 0x80};
    SmbusAddress slave{};
    EXPECT_EQ(Ppi()->ArpDevice(Ppi(), false, &udid, &slave), Status::Success);
    EXPECT_EQ(+slave.Address, 0x13);
    EXPECT_EQ(arp_.Devices[4].Address, 0x13);

    GuidHob* hob = FindGuidHob(GetHobList(), SmbusArpMapHob::Id);
    EXPECT_TRUE(std::ranges::equal(hob->Data(), ElementBytes(Map().first(4))));
    EXPECT_EQ(FindGuidHob(hob->Header.Next(), SmbusArpMapHob::Id), nullptr);
  });
}

TEST_F(Smbus, ArpKeepsFromNoneToEightDevicesAndOnlyIfEnabled) {
  for (const usize count : {0, 9}) {
    arp_.Devices.assign(count, {0x80});
    rig_.After([&] {
      EXPECT_EQ(ArpAll(), Status::Success);
      EXPECT_EQ(Map().size(), std::min<usize>(count, 8));
      EXPECT_EQ(FindGuidHob(GetHobList(), SmbusArpMapHob::Id) != nullptr, count != 0);
    });
  }
  rig_.Policy<SmbusConfig>().Flags.ArpEnable = 0;
  rig_.After([] { EXPECT_EQ(ArpAll(), Status::Unsupported); });
}

}  // namespace
}  // namespace vey::test
