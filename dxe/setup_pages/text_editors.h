// The questions that edit a text field in the browser's buffer. The next save stores it.
#pragma once

#include "uefi/ifr.h"

namespace vey {

Status SystemIdsHandler(QuestionId question);
Status MachineUniqueDataHandler(QuestionId question);
Status BuildIdHandler();

// CrcError when SMM refuses the text.
Status FeatureByteHandler();

}  // namespace vey
