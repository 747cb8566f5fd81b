// The hardware seam, bound to the board at link time.
#include <sys/mman.h>

#include "base/hardware.h"
#include "pei/silicon_init/entry.h"
#include "pei/silicon_init/txt/txt.h"
#include "sim/board/cpu.h"
#include "sim/boardsim/engine.h"

namespace sim {
namespace {

thread_local struct {
  sim::Board* Board;
  sim::Cpu* Cpu;
  usize IdtBase;
  bool ProcessorStopped;
} running;

// When the board stops the processor, the stop unwinds the firmware's stack, and the destructors on the way may still
// restore what they changed. A stopped processor makes no more cycles: those accesses reach nothing and read all ones,
// and a second stop cannot be thrown out of a destructor into std::terminate.
u64 Access(Space space, u32 address, u8 size, std::optional<u64> written = {}) {
  if (running.ProcessorStopped) return ~u64{0} >> (64 - 8 * size);
  try {
    if (!written) return running.Board->Read(space, address, size);
    running.Board->Write(space, address, size, *written);
    return 0;
  } catch (const Stopped&) {
    running.ProcessorStopped = true;
    throw;
  }
}

class NativeEngine : public Engine {
 public:
  // Below 4 GB, since some formats keep pointers in 32 bits.
  NativeEngine(Board& board, vey::PeimEntryPoint module)
      : board_(board),
        module_(module),
        memory_(static_cast<Memory*>(
            mmap(nullptr, sizeof(Memory), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0))) {
    if (memory_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~NativeEngine() override { munmap(memory_, sizeof(Memory)); }

  void Run(const vey::platform::Settings& settings) override {
    running = {&board_, &board_.Get<Cpu>(), 0, false};
    memory_->Settings = settings;
    memory_->Heap.fill(0xCC);
    vey::platform::PlatformMain(&memory_->Settings, Heap(), HeapSize, module_);
  }

 private:
  struct Memory {
    std::array<u8, HeapSize> Heap;
    vey::platform::Settings Settings;
  };

  u8* Heap() override { return memory_->Heap.data(); }
  u32 HeapAddress() const override { return vey::Pointer32<Memory>::To(memory_).Address; }

  Board& board_;
  vey::PeimEntryPoint module_;
  Memory* memory_;
};

}  // namespace

std::unique_ptr<Engine> MakeNativeEngine(Board& board, vey::PeimEntryPoint module) {
  return std::make_unique<NativeEngine>(board, module != nullptr ? module : vey::PeimEntry);
}

}  // namespace sim

namespace vey {

using sim::Access;
using sim::running;
using sim::Space;

template <BusWord T>
T IoRead(u16 port) {
  return Access(Space::Io, port, sizeof(T));
}

template <BusWord T>
void IoWrite(u16 port, std::type_identity_t<T> value) {
  Access(Space::Io, port, sizeof(T), value);
}

template <BusWord T>
T MmioRead(u32 address) {
  return Access(Space::Memory, address, sizeof(T));
}

template <BusWord T>
void MmioWrite(u32 address, std::type_identity_t<T> value) {
  Access(Space::Memory, address, sizeof(T), value);
}

#include "base/hardware_widths.inc"

u64 ReadMsr(u32 index) { return Access(Space::Msr, index, sizeof(u64)); }
void WriteMsr(u32 index, u64 value) { Access(Space::Msr, index, sizeof(u64), value); }

CpuidResult Cpuid(u32 leaf, u32 subleaf) { return std::bit_cast<CpuidResult>(running.Cpu->Cpuid(leaf, subleaf)); }

u32 ReadCr0() { return running.Cpu->Cr0; }
void WriteCr0(u32 value) { running.Cpu->Cr0 = value; }
u32 ReadCr4() { return running.Cpu->Cr4; }
void WriteCr4(u32 value) { running.Cpu->Cr4 = value; }

u32 GetSec(u32 leaf, u32 ebx) {
  sim::Cpu::Registers registers{leaf, ebx};
  running.Cpu->GetSec(registers, 0);
  return registers[0];
}

u64 ReadTimeStampCounter() { return running.Cpu->ReadTimeStampCounter(); }

usize ReadIdtBase() { return running.IdtBase; }
void LoadIdt(usize base, u16) { running.IdtBase = base; }

// The board raises no interrupts.
bool DisableInterrupts() { return false; }
void EnableInterrupts() {}

void Halt() {
  running.ProcessorStopped = true;
  running.Board->Halt();
}

// The launchers are 32-bit assembly.
void TxtAcmEntry0() {
  running.ProcessorStopped = true;
  throw sim::Stopped{.Cause = sim::Stopped::Crash, .Detail = "only the image engine can launch the ACM"};
}
void TxtAcmEntry7() { TxtAcmEntry0(); }

}  // namespace vey
