// A disk encryption product must unlock the disk before anything boots from it.
#pragma once

namespace vey {

// Runs the product's application when it is installed, and acts on its answer. The boot goes on afterwards.
void LaunchPrebootAuth();

}  // namespace vey
