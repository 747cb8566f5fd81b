#include "dxe/boot_flow/usb_network.h"

namespace vey {
namespace {

constexpr UsbNicBoard Boards[] = {{0x1D8A00B6, SupportedUsbNics}};

}  // namespace

constinit const std::span<const UsbNicBoard> UsbNicBoardTable = Boards;

}  // namespace vey
