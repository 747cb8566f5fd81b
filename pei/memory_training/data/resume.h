#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// On a warm boot or a resume, makes the DDR IO take the restored settings, and sets what training leaves behind.
MemInitStatus ResumeChannelRestoreStep(MemInitContext& context);

}  // namespace vey::mem
