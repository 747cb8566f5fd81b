// The variables of the Main pages. A text field that is full has no terminator.
#pragma once

#include "dxe/include/variables/layout.h"

namespace vey {

template <usize Characters>
using TextField = std::array<char16_t, Characters>;

// What identifies this machine

struct SystemTags : SetupVariable<u"VEY_TAGS"> {
  TextField<81> AssetTrackingNumber;
  TextField<81> OwnershipTag;
};
static_assert(sizeof(SystemTags) == 324);

// Only SMM writes this one and the next.
struct FactoryConfig : SetupVariable<u"FactoryConfig", FactoryDataGuid> {
  TextField<250> FeatureByte;
};

struct BuildId : SetupVariable<u"BuildId", FactoryDataGuid> {
  TextField<55> Id;
  char16_t Reserved110;
};
static_assert(sizeof(BuildId) == 112);

struct MachineUniqueData : SetupVariable<u"VEY_MUD", FactoryDataGuid> {
  TextField<33> SerialNumber;
  TextField<49> SkuNumber;
  TextField<49> ProductFamily;
  TextField<15> BoardCtNumber;
  TextField<41> ProductName;
  std::array<u8, 16> Reserved374;
};
static_assert(sizeof(MachineUniqueData) == 390);

// In ASCII digits.
struct BornOnDate : SetupVariable<u"BornOnDate", BornOnDateGuid> {
  std::array<char, 4> Year;
  std::array<char, 2> Month;
  std::array<char, 2> Day;
};

using BiosInstallDate = SingleValue<u"BiosInstallDate", Time>;

// BIOS updates

inline constexpr Guid NetworkDnsVariableGuid = "6718CECF-D788-11E3-A200-78E7D1AF36D1"_guid;

using BiosRollback = SingleValue<u"BiosRollback">;
using BiosMajorMinorVersion = OpaqueVariable<u"BiosMajorMinorVersion", 4>;

using NetUpdateAllowed = SingleValue<u"VeyNetUpdateBiosViaNetwork">;
using NetUpdateSource = SingleValue<u"VeyNetBiosUpdateServerBaseSourceType">;
using NetUpdateFrequency = SingleValue<u"VeyNetBiosUpdateFrequencyType">;
using NetUpdateAutomatic = SingleValue<u"VeyNetBiosUpdateAutomaticSetting">;
using NetUpdateCheckOnReboot = SingleValue<u"VeyNetBiosUpdateForceCheckOnNextReboot">;
using NetUpdateCustomUrl = OpaqueVariable<u"VeyNetBiosUpdateServerBaseUserDefinedUrl", 512>;

using NetworkUseProxy = SingleValue<u"VeyNetworkTransferOptUseProxy">;
using NetworkDnsMethod = SingleValue<u"VeyNetworkTransferOptDnsOptions">;
using NetworkIpMethod = SingleValue<u"VeyNetworkTransferOptIpConfigMethods">;
using NetworkTimeout = SingleValue<u"VeyNetworkTransferOptDataTransferTimeout", u16>;
using NetworkNoCache = SingleValue<u"VeyNetworkTransferOptForceHttpNoCache">;
using NetworkProxyServer = OpaqueVariable<u"VeyNetworkTransferOptProxyServer", 512>;
using NetworkDnsAddresses = OpaqueVariable<u"VeyNetworkTransferOptDns", 512, NetworkDnsVariableGuid>;
using NetworkStaticIp = OpaqueVariable<u"VeyNetworkTransferOptStaticIp", 512>;
using NetworkStaticMask = OpaqueVariable<u"VeyNetworkTransferOptStaticMask", 512>;
using NetworkStaticGateway = OpaqueVariable<u"VeyNetworkTransferOptStaticGateway", 512>;

}  // namespace vey
