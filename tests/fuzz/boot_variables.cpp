// Any bytes in the load options with their device paths, in BootOrder and in the boot lists.
#include "dxe/boot_flow/lib/refresh.h"
#include "tests/dxe/boot_flow/bench.h"
#include "tests/fuzz/damage.h"

using namespace vey;
using namespace vey::test;

namespace {

struct Run : Bench {
  explicit Run(FuzzedDataProvider input) {
    constexpr char16_t Loader[] = u"\\os.efi";
    Plug<LegacyBios>().Add(1, BbsDeviceType::HardDisk, 0x17);
    Plug<UsbDevice>(UsbPath(1), PciIds{});
    Plug<Disk>(SataPath(0), FixedMedia);
    Plug<Volume>(SataPath(0) / GptPartition(1)).AddLoader(Loader, Logs("os"));
    Store(1, u"System", (Path{} / GptPartition(1)).File(Loader));
    Store(2, u"Stick", (Path{} / UsbWwidNode{} / UsbClassNode{}).File(Loader));
    Store(3, u"Legacy", Path{} / BbsNode{.DeviceType = BbsDeviceType::HardDisk}, 0, BytesOf(u16{1}));
    List(UefiBootOrder::Variable, {1, 2});
    RefreshAllBootOptions();

    auto& variables = Machine.Variables.Entries;
    while (input.remaining_bytes() != 0) {
      Bytes& stored = std::next(variables.begin(), input.ConsumeIntegralInRange<int>(0, variables.size() - 1))->Data;
      if (input.ConsumeBool()) stored.resize(input.ConsumeIntegralInRange(1, 128));
      stored[input.ConsumeIntegralInRange<usize>(0, stored.size() - 1)] ^= input.ConsumeIntegral<u8>();
    }

    StartDriver();
    const usize blocks = Machine.Pool.LiveBlocks();
    for (BootLoadOption& option : GetBootOptions()) BootFromOption(option);
    RefreshAllBootOptions();
    if (Machine.Pool.LiveBlocks() != blocks) std::abort();
  }
  void TestBody() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  const Run run({data, size});
  return 0;
}
