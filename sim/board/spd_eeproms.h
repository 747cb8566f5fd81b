// The EEPROMs of the modules in the slots, on the SMBus.
#pragma once

#include "sim/board/smbus.h"

namespace sim {

class SpdEeproms : public Device {
 public:
  explicit SpdEeproms(Board& board) {
    SmbusHost& bus = board.Get<SmbusHost>();
    for (unsigned slot = 0; slot < SlotCount; ++slot) {
      const auto& module = board.Description().Slots[slot];
      if (!module || module->Soldered) continue;
      bus.Attach(SpdAddress(slot), Slots[slot].emplace(module->Spd, page_));
    }
    for (PageSelect& select : selects_) bus.Attach(SelectPage0 + select.Page, select);
  }

  void Reset(ResetKind kind) override {
    if (kind > ResetKind::Warm) page_ = 0;
  }

  // Shows one page of 256 bytes at a time.
  struct Eeprom : SmbusSlave {
    Eeprom(const std::array<u8, 512>& contents, const unsigned& page) : Contents(contents), Page(page) {}

    bool Write(std::span<const u8> bytes) override {
      if (!bytes.empty()) Offset = bytes[0];
      return bytes.size() <= 1;  // it is write-protected
    }
    u8 ReadByte() override { return Contents[Page * 256 + Offset++]; }

    std::array<u8, 512> Contents;
    const unsigned& Page;
    u8 Offset = 0;
  };
  std::array<std::optional<Eeprom>, SlotCount> Slots;

 private:
  static constexpr u8 SelectPage0 = 0x36;

  // All EEPROMs listen to the same two addresses.
  struct PageSelect : SmbusSlave {
    PageSelect(unsigned page, unsigned& current) : Page(page), Current(current) {}

    bool Write(std::span<const u8>) override {
      Current = Page;
      return true;
    }
    u8 ReadByte() override { return 0xFF; }

    unsigned Page;
    unsigned& Current;
  };

  unsigned page_ = 0;
  std::array<PageSelect, 2> selects_{{{0, page_}, {1, page_}}};
};

}  // namespace sim
