// Starting the applications that are stored in firmware volumes.
#pragma once

#include "uefi/images.h"

namespace vey {

// The volume that this image came from if it holds the file, else the first that does, else null.
Handle FindVolumeWith(const Guid& file);

// From the volume that this image came from; failing that, from the first volume that holds the file.
Result<Handle> LoadFvApplication(const Guid& file);

// Returns the status of the load or of the application. It gets its own copy of the load options.
Status StartFvApplication(const Guid& file, ByteView loadOptions = {});

}  // namespace vey
