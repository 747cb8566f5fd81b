#include "base/hardware.h"

namespace vey {

template <BusWord T>
T IoRead(u16 port) {
  T value;
  asm volatile("in %%dx, %0" : "=a"(value) : "d"(port));
  return value;
}

template <BusWord T>
void IoWrite(u16 port, std::type_identity_t<T> value) {
  asm volatile("out %0, %%dx" : : "a"(value), "d"(port));
}

// In assembly, because address 0 is ordinary memory here and C++ would take it for a null pointer.
template <BusWord T>
T MmioRead(u32 address) {
  T value;
  asm volatile("mov (%1), %0" : "=q"(value) : "r"(address) : "memory");
  return value;
}

template <BusWord T>
void MmioWrite(u32 address, std::type_identity_t<T> value) {
  asm volatile("mov %0, (%1)" : : "q"(value), "r"(address) : "memory");
}

#include "base/hardware_widths.inc"

u32 ReadCr0() {
  u32 value;
  asm volatile("mov %%cr0, %0" : "=r"(value));
  return value;
}

void WriteCr0(u32 value) { asm volatile("mov %0, %%cr0" : : "r"(value) : "memory"); }

u32 ReadCr4() {
  u32 value;
  asm volatile("mov %%cr4, %0" : "=r"(value));
  return value;
}

void WriteCr4(u32 value) { asm volatile("mov %0, %%cr4" : : "r"(value) : "memory"); }

u32 GetSec(u32 leaf, u32 ebx) {
  asm volatile("getsec" : "+a"(leaf), "+b"(ebx) : : "ecx", "edx", "memory");
  return leaf;
}

namespace {
struct [[gnu::packed]] IdtRegister {
  u16 Limit;
  usize Base;
};
}  // namespace

usize ReadIdtBase() {
  IdtRegister idt;
  asm volatile("sidt %0" : "=m"(idt));
  return idt.Base;
}

void LoadIdt(usize base, u16 limit) {
  const IdtRegister idt{limit, base};
  asm volatile("lidt %0" : : "m"(idt) : "memory");
}

bool DisableInterrupts() {
  constexpr usize InterruptFlag = 1 << 9;
  usize flags;
  asm volatile("pushf; pop %0; cli" : "=r"(flags) : : "memory");
  return flags & InterruptFlag;
}

void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

void Halt() {
  for (;;) asm volatile("cli; hlt");
}

}  // namespace vey
