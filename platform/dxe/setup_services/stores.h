// The var stores and settings of the setup pages, as the form compiler lists them.
#pragma once

#include "dxe/include/setup_stores.h"
