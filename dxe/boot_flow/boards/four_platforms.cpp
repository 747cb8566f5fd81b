#include "dxe/boot_flow/usb_network.h"

namespace vey {
namespace {

constexpr UsbNicBoard Boards[] = {
    {0x1D8A00B3, SupportedUsbNics},
    {0x1D8A00B1, SupportedUsbNics},
    {0x1D8A00B2, SupportedUsbNics},
    {0x1D8A00B0, SupportedUsbNics},
};

}  // namespace

constinit const std::span<const UsbNicBoard> UsbNicBoardTable = Boards;

}  // namespace vey
