#include "pei/memory_init/map/address_translation.h"

#include <bit>

#include "pei/memory_init/map/channel_translator.h"
#include "pei/memory_init/map/decode_registers.h"
#include "pei/memory_init/map/host_bridge_access.h"

namespace vey::mem {
namespace {

using Inter = InterChannelDecode;

struct PciExpressBarAddress : WindowBar<0x60> {
  static constexpr Field<2, 0> Attributes{};
};

constexpr u64 FourGb = 4 * GiB;
constexpr Field<5, 0> WithinLine{};
constexpr Field<14, 13> RowQuarter{};  // the last is missing from devices of three-quarter density

// An address passes three stages: the remap window, the choice of a channel, and that channel's own map.
class Translator {
 public:
  // None while the windows that hold the registers are closed.
  static std::optional<Translator> FromHardware() {
    const u32 mchBar = ReadThroughPorts<MchBarAddress>();
    const u32 pciExpressBar = ReadThroughPorts<PciExpressBarAddress>();
    if (!MchBarAddress::Enable.IsSet(mchBar) || !PciExpressBarAddress::Enable.IsSet(pciExpressBar)) return std::nullopt;
    return Translator({With(pciExpressBar, PciExpressBarAddress::Attributes(0))},
                      {With(mchBar, MchBarAddress::Enable(false))});
  }

  bool Decode(u64 systemAddress, DramAddress& out) const {
    const std::optional<u64> linear = UndoRemap(systemAddress);
    if (!linear || *linear >= tom_) return false;
    const auto [small, line] = ChooseChannel(*linear >> LineBits);
    out.Channel = small != Inter::LargeChannel.IsSet(interChannel_);
    if (!Channel(out.Channel).Decode(line << LineBits | WithinLine.Get(systemAddress), out)) return false;
    return !HasThreeQuarterDensity() || RowQuarter.Get(out.Row) != RowQuarter.Max;
  }

  // Undoing the stages gives a few candidates, lowest first. Only decoding shows whether one is real.
  std::optional<u64> Encode(const DramAddress& in) const {
    if (in.Channel >= MaxChannels) return std::nullopt;
    const bool small = in.Channel != Inter::LargeChannel.Get(interChannel_);
    for (bool shared : {true, false}) {
      const std::optional<u64> address = Channel(in.Channel).Propose(in, shared);
      if (!address) continue;
      const u64 linear = JoinChannels({small, *address >> LineBits}) << LineBits | WithinLine.Get(*address);
      for (u64 candidate : {linear, linear - tolud_ + remapBase_}) {
        if (DramAddress decoded{}; Decode(candidate, decoded) && decoded == in) return candidate;
      }
    }
    return std::nullopt;
  }

 private:
  struct ChannelLine {
    bool Small;
    u64 Line;
  };

  Translator(MmioBlock bridge, MmioBlock mchBar)
      : tolud_(bridge.Read<TopOfLowDram>() & TopOfLowDram::Megabytes.Mask),
        remapBase_(ReadRangeAddress<RemapBase>(bridge)),
        remapLimit_(ReadRangeAddress<RemapLimit>(bridge) + MiB - 1),
        tom_(ReadRangeAddress<TopOfMemory>(bridge)),
        interChannel_(mchBar.Read<u32>(Inter::Address())),
        intraChannel_(ReadBoth<IntraChannelDecode>(mchBar)),
        dimms_(ReadBoth<DimmDecode>(mchBar)),
        hash_(mchBar.Read<u32>(ChannelHash::Address())) {}

  template <typename R>
  static u32 ReadThroughPorts() {
    IoWrite<u32>(PciIndexPort, PciCf8Address(0, 0, 0, R::Offset));
    return IoRead<u32>(PciDataPort);
  }
  template <typename R>
  static PerChannel<u32> ReadBoth(MmioBlock mchBar) {
    return {mchBar.Read<u32>(R::Address(0)), mchBar.Read<u32>(R::Address(1))};
  }

  DdrTechnology Technology() const { return static_cast<DdrTechnology>(Inter::Technology.Get(interChannel_)); }
  ChannelTranslator Channel(u8 channel) const { return {Technology(), intraChannel_[channel], dimms_[channel]}; }
  u64 SmallChannelSize() const { return Inter::SmallChannelGb.Get(interChannel_) * GiB; }
  u64 SmallChannelLines() const { return SmallChannelSize() >> LineBits; }
  u64 LowerChannelLines() const { return GiB >> LineBits << Inter::StackExponent.Get(interChannel_); }

  bool HasThreeQuarterDensity() const {
    const u64 nominal = Channel(Inter::LargeChannel.Get(interChannel_)).Size() + SmallChannelSize();
    return Technology() == DdrTechnology::Lpddr3 && nominal * 3 / 4 == tom_;
  }

  std::optional<u64> UndoRemap(u64 address) const {
    if (address >= remapBase_ && address <= remapLimit_) return tolud_ + (address - remapBase_);
    if (address >= tolud_ && address < FourGb) return std::nullopt;
    return address;
  }

  // Without the hash, this is bit 0 of the line alone.
  BitRange<u64> ChannelBit() const {
    return {static_cast<u8>(ChannelHash::Enable.IsSet(hash_) ? ChannelHash::ReplacedBitInUse.Get(hash_) : 0), 1};
  }
  bool Hash(u64 line) const {
    const u64 mask = ChannelHash::Enable.IsSet(hash_) ? ChannelHash::Mask.Get(hash_) : 0;
    return std::popcount(line & (mask | ChannelBit().Mask())) & 1;
  }

  ChannelLine ChooseChannel(u64 line) const {
    if (Inter::Stacked.IsSet(interChannel_)) {
      const bool upper = line >= LowerChannelLines();
      return {upper != Inter::StackSwapped.IsSet(interChannel_), upper ? line - LowerChannelLines() : line};
    }
    if (line >= 2 * SmallChannelLines()) return {false, line - SmallChannelLines()};
    return {Hash(line), With(line, ChannelBit()(line)) / 2};
  }

  u64 JoinChannels(ChannelLine part) const {
    if (Inter::Stacked.IsSet(interChannel_)) {
      return part.Line + (part.Small != Inter::StackSwapped.IsSet(interChannel_) ? LowerChannelLines() : 0);
    }
    if (part.Line >= SmallChannelLines()) return part.Line + SmallChannelLines();
    const u64 doubled = 2 * part.Line;
    const u64 others = With(doubled | ChannelBit().Get(doubled), ChannelBit()(0));
    return With(others, ChannelBit()(Hash(others) != part.Small));
  }

  u64 tolud_, remapBase_, remapLimit_, tom_;
  u32 interChannel_;
  PerChannel<u32> intraChannel_, dimms_;
  u32 hash_;
};

}  // namespace

Status SystemAddressToDramAddress(u64 systemAddress, DramAddress* out) {
  *out = {};
  const std::optional<Translator> translator = Translator::FromHardware();
  return translator && translator->Decode(systemAddress, *out) ? Status::Success : Status::Unsupported;
}

Status DramAddressToSystemAddress(const DramAddress* in, u64* systemAddress) {
  const std::optional<Translator> translator = Translator::FromHardware();
  const std::optional<u64> address = translator ? translator->Encode(*in) : std::nullopt;
  if (!address) return Status::Unsupported;
  *systemAddress = *address;
  return Status::Success;
}

}  // namespace vey::mem
