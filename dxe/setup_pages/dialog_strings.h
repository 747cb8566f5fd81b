// The strings that the driver shows itself. Their English texts are in forms/fixed_strings.cpp.
#pragma once

#include "uefi/hii.h"

namespace vey {

enum class SetupText : StringId {
  Empty = 517,
  CurrentSetting = 609,
  ClearHint = 610,
  InvalidFeatureByte = 614,
  BuildId = 689,
  BoardCtNumber = 695,
  SkuNumber = 697,
  ProductName = 735,
  SerialNumber = 744,
  FeatureByte = 795,
  AssetTrackingNumber = 835,
  OwnershipTag = 836,
  ProductFamily = 837,
  AdminPassword = 847,
  PowerOnPassword = 848,
  ChangeAdminPassword = 850,
  ChangePowerOnPassword = 852,
  EnterAdminPassword = 853,
  EnterPowerOnPassword = 854,
  ReenterPassword = 855,
  PasswordsDiffer = 856,
  PasswordEmpty = 857,
  Ok = 858,
  EnterOldPassword = 859,
  EnterNewPassword = 860,
  InvalidPassword = 861,
  PolicyError = 862,
  PolicyIntroduction = 863,
  MinimumLength = 864,
  NoSpaces = 865,
  PasswordPolicies = 961,
  SymbolRequired = 962,
  NumberRequired = 963,
  UpperCaseRequired = 964,
  LowerCaseRequired = 965,
  JumperRemoved = 987,
  ReplaceJumper = 988,
  JumperSpacer = 989,
  JumperError = 990,
  Confirm = 991,
  RestoreSecurityDefaults = 992,
  Yes = 993,
  No = 994,
};

}  // namespace vey
