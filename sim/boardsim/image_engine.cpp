/*
 * Runs the module's image in an x86 emulator against the simulated board. Flash and temporary RAM
 * are host buffers mapped into the emulator; other memory that the board decodes, port accesses
 * and some processor instructions go through callbacks to Board and Cpu. Whatever those throw is
 * kept in stopped_, and Run throws it again once the emulator has returned. Each run opens a new
 * emulator and refills RAM, while the flash buffer and the deepest stack use carry over.
 */
#include <fmt/core.h>
#include <unicorn/unicorn.h>

#include "sim/board/cpu.h"
#include "sim/boardsim/engine.h"
#include "sim/boardsim/flash_image.h"

namespace sim {
namespace {

// The stack is at the bottom of temporary RAM, and nothing is mapped below it.
constexpr u32 RamBase = 0xFEF00000;
// The heap takes the upper HeapSize bytes of temporary RAM, directly above the stack.
constexpr u32 StackSize = TemporaryRamSize - HeapSize;
// Fills RAM before a run, so that the lowest changed byte shows how deep the stack went.
constexpr u8 Untouched = 0xCC;

// Base and size add up to 2^32, so flash fills the top 4 MB of the address space.
constexpr u32 FlashBase = 0xFFC00000;
constexpr u32 FlashSize = 0x00400000;
constexpr u32 SettingsAddress = 0xFFF00000;
// Emulation ends when EIP gets here, before anything at this address is executed.
constexpr u32 ReturnAddress = 0xFFFFF000;

// What the board decodes: everything up to the local APIC, and the part of flash that holds no image of ours.
constexpr std::pair<u32, u32> BoardRanges[] = {{0, 0xFEE10000}, {0xFF000000, FlashBase}};

// In the order of Cpu::Registers: ExecuteForEmulator relies on index 0 being EAX, 2 ECX and 3 EDX.
constexpr std::array GeneralRegisters = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX};

// The emulator has no hooks for these instructions, so each place that may hold one gets a code hook.
enum SecondOpcodeByte : u8 { Wrmsr = 0x30, Rdtsc = 0x31, Rdmsr = 0x32, Getsec = 0x37 };
constexpr u8 TwoByteOpcode = 0x0F;

class ImageEngine : public Engine {
 public:
  ImageEngine(Board& board, const std::filesystem::path& module)
      : board_(board), cpu_(board.Get<Cpu>()), module_(module), platform_(BuildFolder() / "platform/ReferencePei.efi") {
    for (const FlashImage* image : {&module_, &platform_}) {
      // A base below FlashBase wraps to a huge index, for which at() throws.
      std::ranges::copy(image->Bytes, &flash_.at(image->Base - FlashBase));
    }
  }

  void Run(const vey::platform::Settings& settings) override {
    std::ranges::copy(vey::BytesOf(settings), &flash_[SettingsAddress - FlashBase]);
    std::ranges::fill(ram_, Untouched);
    // Guarded refuses every action while this is set, so what stopped an earlier run has to go
    // first.
    stopped_ = nullptr;

    uc_open(UC_ARCH_X86, UC_MODE_32, &uc_);
    // Closes the emulator on every way out, including the throws below. Crash reads EIP, so it has
    // to be called while the emulator is still open.
    const std::unique_ptr<uc_engine, decltype(&uc_close)> owner(uc_, uc_close);
    MapMemory();
    HookInstructions();
    // The platform image's entry finds its return address on the stack, then four arguments, the
    // last being the entry of the module under test.
    PushCall({ReturnAddress, SettingsAddress, HeapAddress(), HeapSize, module_.Entry});
    const uc_err error = uc_emu_start(uc_, platform_.Entry, ReturnAddress, 0, 0);

    const auto touched = std::ranges::find_if(ram_, [](u8 byte) { return byte != Untouched; });
    // If the lowest changed byte is 0x400 below the heap, the run used 0x400 bytes of stack. This
    // is worked out before anything is thrown, so runs that end in a reset or a crash count too.
    stackBytes_ = std::max<u32>(stackBytes_, StackSize - (touched - ram_.begin()));
    // Comes before the emulator's own error: after an invalid access both are set, and the kept
    // exception says more.
    if (stopped_) std::rethrow_exception(stopped_);
    if (error != UC_ERR_OK) throw Crash(uc_strerror(error));
    // The emulator can also stop without an error, as it does at a HLT instruction; EIP tells that
    // from a normal return.
    if (Register(UC_X86_REG_EIP) != ReturnAddress) board_.Halt();
  }

  std::optional<u32> StackBytes() const override { return stackBytes_; }

 private:
  struct BoardRange {
    ImageEngine* Engine;
    u32 Base;
  };

  // The host's view of the bytes that the firmware sees at HeapAddress(); the two must name the
  // same offset in ram_.
  u8* Heap() override { return &ram_[StackSize]; }
  u32 HeapAddress() const override { return RamBase + StackSize; }

  u32 Register(int id) const {
    u32 value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
  }
  void SetRegister(int id, u32 value) { uc_reg_write(uc_, id, &value); }

  Cpu::Registers ReadGeneralRegisters() const {
    Cpu::Registers values;
    std::ranges::transform(GeneralRegisters, values.begin(), [this](int id) { return Register(id); });
    return values;
  }
  void SetGeneralRegisters(const Cpu::Registers& values) {
    for (usize i = 0; i < values.size(); ++i) SetRegister(GeneralRegisters[i], values[i]);
  }
  void SetEdxEax(u64 value) {
    SetRegister(UC_X86_REG_EAX, static_cast<u32>(value));
    SetRegister(UC_X86_REG_EDX, value >> 32);
  }

  // Leaves the stack as a CALL would: the five values take the 20 bytes just below the heap, and
  // ESP points at the first, the return address.
  void PushCall(const std::array<u32, 5>& frame) {
    const u32 top = StackSize - sizeof(frame);
    std::ranges::copy(vey::BytesOf(frame), &ram_[top]);
    SetRegister(UC_X86_REG_ESP, RamBase + top);
  }

  // An address in neither image is looked up in the module.
  Stopped Crash(std::string_view what) const {
    const u32 eip = Register(UC_X86_REG_EIP);
    const FlashImage& image = platform_.Contains(eip) ? platform_ : module_;
    return {.Cause = Stopped::Crash, .Detail = fmt::format("{} in {} (0x{:08X})", what, image.FunctionAt(eip), eip)};
  }

  // No exception may pass through the emulator, and it may run a few more instructions before it stops.
  u64 Guarded(auto action) {
    try {
      if (!stopped_) return action();
    } catch (...) {
      stopped_ = std::current_exception();
    }
    // Reached after the first exception and again for each later action, which is skipped and
    // reads as zero. So the first exception is the one that Run throws.
    uc_emu_stop(uc_);
    return 0;
  }

  u64 Read(Space space, u32 address, u8 size) {
    return Guarded([&] { return board_.Read(space, address, size); });
  }
  void Write(Space space, u32 address, u8 size, u64 value) {
    Guarded([&] { return board_.Write(space, address, size, value), 0; });
  }

  void MapMemory() {
    // The emulator works directly on these vectors, so they must not be resized while it is open.
    // RAM cannot be executed and flash cannot be written; breaking either rule ends in the invalid
    // access hook below.
    uc_mem_map_ptr(uc_, RamBase, ram_.size(), UC_PROT_READ | UC_PROT_WRITE, ram_.data());
    uc_mem_map_ptr(uc_, FlashBase, flash_.size(), UC_PROT_READ | UC_PROT_EXEC, flash_.data());

    // The emulator passes an offset into the range, so the base is added back: offset 0x10 in the
    // second range is address 0xFF000010.
    const auto read = [](uc_engine*, u64 offset, unsigned size, void* user) -> u64 {
      const auto& [engine, base] = *static_cast<BoardRange*>(user);
      return engine->Read(Space::Memory, base + offset, size);
    };
    const auto write = [](uc_engine*, u64 offset, unsigned size, u64 value, void* user) {
      const auto& [engine, base] = *static_cast<BoardRange*>(user);
      engine->Write(Space::Memory, base + offset, size, value);
    };
    for (usize i = 0; i < ranges_.size(); ++i) {
      const auto [base, end] = BoardRanges[i];
      // The callbacks get a pointer to this element, so it is a member and not a local of
      // MapMemory.
      ranges_[i] = {this, base};
      uc_mmio_map(uc_, base, end - base, read, &ranges_[i], write, &ranges_[i]);
    }

    Hook(
        UC_HOOK_MEM_INVALID, +[](uc_engine*, uc_mem_type type, u64 address, int, i64, ImageEngine* self) {
          const char* what = type == UC_MEM_WRITE_PROT ? "write to flash" : "stray access";
          // A push with ESP at 0xFEF00000 writes to 0xFEEFFFFC before ESP changes, which is why an
          // ESP equal to RamBase counts as well.
          if (address < RamBase && self->Register(UC_X86_REG_ESP) <= RamBase) what = "stack overflow";
          self->Guarded([&]() -> u64 { throw self->Crash(fmt::format("{} at 0x{:08X}", what, address)); });
          // Tells the emulator that the access was not repaired, so it does not retry it.
          return false;
        });
  }

  // A first address above the last, as in the defaults, makes the emulator apply the hook
  // everywhere. The callbacks must be function pointers, hence the unary plus on the lambdas; each
  // gets this object as its last argument.
  void Hook(int type, auto callback, u64 first = 1, u64 last = 0, int instruction = 0) {
    uc_hook handle;
    uc_hook_add(uc_, &handle, type, reinterpret_cast<void*>(callback), this, first, last, instruction);
  }

  void HookInstructions() {
    const auto in = [](uc_engine*, u32 port, int size, ImageEngine* self) -> u32 {
      return self->Read(Space::Io, port, size);
    };
    const auto out = [](uc_engine*, u32 port, int size, u32 value, ImageEngine* self) {
      self->Write(Space::Io, port, size, value);
    };
    const auto cpuid = [](uc_engine*, ImageEngine* self) -> int {
      self->SetGeneralRegisters(self->cpu_.Cpuid(self->Register(UC_X86_REG_EAX), self->Register(UC_X86_REG_ECX)));
      // A nonzero result makes the emulator skip its own CPUID, which would overwrite the
      // registers just set.
      return true;
    };
    Hook(UC_HOOK_INSN, +in, 1, 0, UC_X86_INS_IN);
    Hook(UC_HOOK_INSN, +out, 1, 0, UC_X86_INS_OUT);
    Hook(UC_HOOK_INSN, +cpuid, 1, 0, UC_X86_INS_CPUID);

    const auto execute = [](uc_engine*, u64 address, u32, ImageEngine* self) {
      self->Guarded([&] { return self->ExecuteForEmulator(address), 0; });
    };
    for (const FlashImage* image : {&module_, &platform_}) {
      // Each byte offset is tried, not just the starts of instructions. A match inside data or a
      // longer instruction does no harm, since its hook runs only if execution reaches that very
      // address.
      for (usize i = 0; i + 1 < image->Bytes.size(); ++i) {
        const u8 second = image->Bytes[i + 1];
        const bool ours = second == Wrmsr || second == Rdtsc || second == Rdmsr || second == Getsec;
        if (image->Bytes[i] == TwoByteOpcode && ours) Hook(UC_HOOK_CODE, +execute, image->Base + i, image->Base + i);
      }
    }
  }

  void ExecuteForEmulator(u32 address) {
    const u8 opcode = flash_[address + 1 - FlashBase];
    if (opcode == Rdtsc) {
      SetEdxEax(cpu_.ReadTimeStampCounter());
    } else if (Cpu::Registers registers = ReadGeneralRegisters(); opcode == Rdmsr) {
      SetEdxEax(board_.Read(Space::Msr, registers[2], sizeof(u64)));
    } else if (opcode == Wrmsr) {
      // WRMSR takes the high half from EDX: with EDX 1 and EAX 2, the value written is
      // 0x100000002.
      board_.Write(Space::Msr, registers[2], sizeof(u64), u64{registers[3]} << 32 | registers[0]);
    } else {
      // The emulator holds the live CR4, so the Cpu's copy is brought up to date before GetSec
      // runs.
      cpu_.Cr4 = Register(UC_X86_REG_CR4);
      cpu_.GetSec(registers, Register(UC_X86_REG_ESI));
      SetGeneralRegisters(registers);
    }
    // Steps over the two opcode bytes, so the emulator does not execute the instruction itself.
    SetRegister(UC_X86_REG_EIP, address + 2);
  }

  Board& board_;
  Cpu& cpu_;
  FlashImage module_;
  FlashImage platform_;
  // Bytes that neither an image nor the settings cover read as 0xFF, like erased flash.
  std::vector<u8> flash_ = std::vector<u8>(FlashSize, 0xFF);
  std::vector<u8> ram_ = std::vector<u8>(TemporaryRamSize);
  std::array<BoardRange, std::size(BoardRanges)> ranges_{};
  // Valid only inside Run, which opens and closes it.
  uc_engine* uc_ = nullptr;
  std::exception_ptr stopped_;
  u32 stackBytes_ = 0;
};

}  // namespace

// An empty path selects the image in the build folder.
std::unique_ptr<Engine> MakeImageEngine(Board& board, const std::filesystem::path& module) {
  return std::make_unique<ImageEngine>(board, module.empty() ? BuildFolder() / "images/SiliconInitPei.efi" : module);
}

}  // namespace sim
