// The var stores and settings of the setup pages, as the form compiler lists them.
#pragma once

#include "dxe/include/setup_stores.h"

namespace vey::platform {

using vey::IsSameVariable;
using vey::SetupSetting;
using vey::SetupSettings;
using vey::SetupStore;
using vey::SetupStores;

}  // namespace vey::platform
