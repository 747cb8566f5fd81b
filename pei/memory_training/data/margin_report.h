#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Measures every margin of every rank, for the report fields of the channels. Changes no trained value.
MemInitStatus RankMarginReportStep(MemInitContext& context);

}  // namespace vey::mem
