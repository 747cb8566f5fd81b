/*
 * Carries SMBus transactions between a small register array, which firmware reaches through
 * byte-wide I/O ports, and the attached slaves. Setting Start only marks the host busy. The next
 * read of the status still returns busy but runs the whole transaction behind it, so the read
 * after that one finds the outcome. An I2C read is the exception: it hands over one byte, and each
 * acknowledge of ByteDone fetches the next.
 */
#include "sim/board/smbus.h"

namespace sim {
namespace {

constexpr u32 PciCommand = 0x04;
constexpr u32 IoBar = 0x20;
constexpr u32 HostConfiguration = 0x40;
constexpr u32 SoftReset = 1 << 3;  // over at once

enum Offset : u32 {
  Status = 0x00,
  Control = 0x02,
  Command = 0x03,
  Address = 0x04,
  Data0 = 0x05,
  Data1 = 0x06,
  BlockData = 0x07,
  AuxiliaryStatus = 0x0C,
  AuxiliaryControl = 0x0D,
  SlaveStatus = 0x10,
  NotifyAddress = 0x14,
  NotifyLow = 0x16,
  NotifyHigh = 0x17,
};

enum StatusBit : u8 { Busy = 0x01, Done = 0x02, DeviceError = 0x04, BusError = 0x08, InUse = 0x40, ByteDone = 0x80 };
enum ControlBit : u8 { LastByte = 0x20, Start = 0x40 };
enum AuxiliaryBit : u8 { Pec = 0x01, BlockBuffer = 0x02 };
enum Protocol { Quick, Byte, ByteData, WordData, ProcessCall, Block, I2c, BlockProcessCall };

}  // namespace

SmbusHost::SmbusHost(Board& board) : Function(board.Get<Pci>().Add(31, 4, 0xA1238086, 0x0C050000)), board_(board) {
  Function.DefineBar(IoBar, registers_.size(), 1);
  Function.Config.Define(HostConfiguration, {.ReadOnly = SoftReset});
}

void SmbusHost::Reset(ResetKind) {
  registers_ = {};
  i2cRead_ = I2cRead::Idle;
}

void SmbusHost::HostNotify(u8 address, u16 data) {
  registers_[SlaveStatus] = 1;
  registers_[NotifyAddress] = address << 1;
  registers_[NotifyLow] = data;
  registers_[NotifyHigh] = data >> 8;
}

bool SmbusHost::Decode(Cycle& cycle) {
  const u32 base = Function.Config[IoBar] & 0xFFE0;
  if (!cycle.Hits(Space::Io, base, registers_.size()) || !BitSet(Function.Config[PciCommand], 0)) return false;
  if (cycle.Size != 1) return false;
  if (cycle.Write) {
    WriteRegister(cycle.Address - base, cycle.Value);
  } else {
    cycle.Value = ReadRegister(cycle.Address - base);
  }
  return true;
}

// Without the buffer there is only one byte.
u8& SmbusHost::BlockByte() {
  // The pointer may overflow: 256 is a multiple of the buffer's 32 bytes, so the sequence has no
  // jump. Reads and writes both advance it; a read of Control or a new transaction takes it back
  // to the first byte.
  return block_[registers_[AuxiliaryControl] & BlockBuffer ? blockPointer_++ % block_.size() : 0];
}

u8 SmbusHost::ReadRegister(u32 offset) {
  if (offset == BlockData) return BlockByte();
  if (offset == Control) blockPointer_ = 0;
  const u8 value = registers_[offset];
  if (offset == Status) {
    // A transaction ends just after the firmware has first found it busy.
    if (value & Busy) registers_[Status] = (value & ~Busy) | RunTransaction();
    // Set after value was taken: the first reader sees InUse clear and so owns the host, later
    // ones see it set until a one is written to it.
    registers_[Status] |= InUse;
  }
  return value;
}

void SmbusHost::WriteRegister(u32 offset, u8 value) {
  // A transaction reads its registers as it goes: only the status may be written while it runs, to kill it.
  constexpr u32 TransactionRegisters =
      1 << Control | 1 << Command | 1 << Address | 1 << Data0 | 1 << Data1 | 1 << BlockData | 1 << AuxiliaryControl;
  if (registers_[Status] & Busy && BitSet(TransactionRegisters, offset)) {
    board_.ProtocolFault(offset == Control && value & Start ? "SMBus: a transaction started while another runs"
                                                            : "SMBus: register written while a transaction runs");
  }
  switch (offset) {
    case Status: {
      // Looked up before the next line clears the bit. Ones written clear their bits, but Busy
      // stays.
      const bool acknowledgesByte = registers_[Status] & value & ByteDone;
      registers_[Status] &= ~value | Busy;
      if (acknowledgesByte) ContinueI2cRead();
      break;
    }
    case AuxiliaryStatus:
    case SlaveStatus: registers_[offset] &= ~value; break;
    case BlockData: BlockByte() = value; break;
    case Control:
      // Start is not kept. It makes the host busy only if bit 0 of the host configuration is set,
      // and no slave hears anything yet.
      registers_[Control] = value & ~Start;
      if (value & Start && BitSet(Function.Config[HostConfiguration], 0)) registers_[Status] |= Busy;
      break;
    default: registers_[offset] = value;
  }
}

u8 SmbusHost::RunTransaction() {
  i2cRead_ = I2cRead::Idle;
  blockPointer_ = 0;
  if (Collisions > 0) return --Collisions, BusError;
  if (!Transfer()) return DeviceError;
  // The slaves have already acted and the data has arrived; only the reported outcome is bad.
  if (CorruptPec && registers_[AuxiliaryControl] & Pec) return registers_[AuxiliaryStatus] = 1, DeviceError;
  return i2cRead_ == I2cRead::Running ? ByteDone : Done;
}

bool SmbusHost::Transfer() {
  const bool read = BitSet(registers_[Address], 0);
  const u8 command = registers_[Command];
  const std::span data(&registers_[Data0], 2);
  // Bits 4 to 2 hold the protocol: 0x48, which includes Start, gives 2, ByteData.
  switch (Bits(registers_[Control], 4, 2)) {
    case Quick: return read ? StartRead() : Send({});
    case Byte: return read ? Receive(data.first(1)) : Send({command});
    case ByteData: return read ? Send({command}) && Receive(data.first(1)) : Send({command, data[0]});
    case WordData: return read ? Send({command}) && Receive(data) : Send({command, data[0], data[1]});
    case ProcessCall: return Send({command, data[0], data[1]}) && Receive(data);
    case Block: return read ? Send({command}) && ReceiveBlock() : SendBlock();
    case BlockProcessCall: return SendBlock() && ReceiveBlock();
    default:
      // I2c, the one value left. Data1 goes out alone, then the first byte lands in block_[0]; the
      // direction bit is not looked at.
      if (!Send({data[1]}) || !Receive(std::span(block_).first(1))) return false;
      i2cRead_ = I2cRead::Running;
      return true;
  }
}

// For three bytes: the transaction fetched the first, and the first acknowledge fetches the
// second. With LastByte set, the next acknowledge fetches the third, and the one after that
// reports Done.
void SmbusHost::ContinueI2cRead() {
  if (i2cRead_ != I2cRead::Running) {
    if (std::exchange(i2cRead_, I2cRead::Idle) == I2cRead::OnLastByte) registers_[Status] |= Done;
    return;
  }
  if (registers_[Control] & LastByte) i2cRead_ = I2cRead::OnLastByte;
  block_[0] = ReceiveByte();
  registers_[Status] |= ByteDone;
}

bool SmbusHost::Send(std::span<const u8> bytes) {
  bool acknowledged = false;
  // No early exit: each slave at the address must hear the bytes, and one acknowledge is enough.
  // With no slave there the result is false.
  for (auto [slave, end] = slaves_.equal_range(registers_[Address] >> 1); slave != end; ++slave) {
    acknowledged |= slave->second->Write(bytes);
  }
  return acknowledged;
}

bool SmbusHost::SendBlock() {
  std::vector<u8> bytes{registers_[Command], registers_[Data0]};
  bytes.insert(bytes.end(), block_.begin(), block_.begin() + std::min<usize>(registers_[Data0], block_.size()));
  return Send(bytes);
}

bool SmbusHost::StartRead() {
  // Only slaves that accept the read take part in the following ReceiveByte calls, until the next
  // StartRead.
  talking_.clear();
  for (auto [slave, end] = slaves_.equal_range(registers_[Address] >> 1); slave != end; ++slave) {
    if (slave->second->StartRead()) talking_.push_back(slave->second);
  }
  return !talking_.empty();
}

u8 SmbusHost::ReceiveByte() {
  u8 byte = 0xFF;
  for (SmbusSlave* slave : talking_) byte &= slave->ReadByte();
  return byte;
}

bool SmbusHost::Receive(std::span<u8> bytes) {
  if (!StartRead()) return false;
  for (u8& byte : bytes) byte = ReceiveByte();
  return true;
}

bool SmbusHost::ReceiveBlock() {
  if (!Receive({&registers_[Data0], 1})) return false;
  // The bytes follow the count in the same read phase, so there is no second StartRead. The cap
  // keeps a count above 32 from running past block_.
  for (u8& byte : std::span(block_).first(std::min<usize>(registers_[Data0], block_.size()))) byte = ReceiveByte();
  return true;
}

}  // namespace sim
