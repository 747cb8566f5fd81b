#include "sim/uefi/firmware.h"
