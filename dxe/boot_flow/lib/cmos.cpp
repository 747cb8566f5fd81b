#include "dxe/boot_flow/lib/cmos.h"

#include "uefi/cpu_io.h"

namespace vey {
namespace {

constexpr u16 IndexPort = 0x72;
constexpr u16 DataPort = 0x73;

constexpr u8 FirstSummed = 0x10;
constexpr u8 LastSummed = 0x5D;
constexpr u8 ChecksumHigh = 0x5E;
constexpr u8 ChecksumLow = 0x5F;

}  // namespace

u8 ReadCmosByte(u8 index) {
  Ports::Write<u8>(IndexPort, index);
  return Ports::Read<u8>(DataPort);
}

void WriteCmosByte(u8 index, u8 value) {
  Ports::Write<u8>(IndexPort, index);
  Ports::Write<u8>(DataPort, value);
  if (index >= FirstSummed && index <= LastSummed) UpdateCmosChecksum();
}

void UpdateCmosChecksum() {
  u16 sum = 0;
  for (u8 index = FirstSummed; index <= LastSummed; ++index) sum += ReadCmosByte(index);
  WriteCmosByte(ChecksumHigh, sum >> 8);
  WriteCmosByte(ChecksumLow, sum & 0xFF);
}

}  // namespace vey
