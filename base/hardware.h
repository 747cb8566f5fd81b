// The hardware seam of the pre-memory module. In an image each function is one instruction (*_x86.cpp); on the
// host the simulator supplies them. Physical memory is reached through MmioRead and MmioWrite too.
#pragma once

#include <concepts>

#include "base/types.h"

namespace vey {

template <typename T>
concept BusWord = std::same_as<T, u8> || std::same_as<T, u16> || std::same_as<T, u32>;

template <BusWord T>
T IoRead(u16 port);
template <BusWord T>
void IoWrite(u16 port, std::type_identity_t<T> value);

template <BusWord T>
T MmioRead(u32 address);
template <BusWord T>
void MmioWrite(u32 address, std::type_identity_t<T> value);

u64 ReadMsr(u32 index);
void WriteMsr(u32 index, u64 value);

struct CpuidResult {
  u32 Eax, Ebx, Ecx, Edx;
};
CpuidResult Cpuid(u32 leaf, u32 subleaf = 0);

u32 ReadCr0();
void WriteCr0(u32 value);
u32 ReadCr4();
void WriteCr4(u32 value);

// GETSEC; returns EAX.
u32 GetSec(u32 leaf, u32 ebx);

u64 ReadTimeStampCounter();

usize ReadIdtBase();
void LoadIdt(usize base, u16 limit);

// Returns whether they were enabled.
bool DisableInterrupts();
void EnableInterrupts();

// Waits for a reset.
[[noreturn]] void Halt();

// Time-stamp counter ticks per microsecond.
u32 TimeStampCounterMhz();

// Waits at least this long. Needs no chipset timer, so it works from the first instruction.
void MicrosecondDelay(u32 microseconds);

}  // namespace vey
