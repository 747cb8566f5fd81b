#include "pei/silicon_init/entry.h"

#include "pei/include/config_block.h"
#include "pei/include/silicon_ppis.h"
#include "pei/memory_init/flow/memory_init.h"
#include "pei/silicon_init/cpu/cpu_init.h"
#include "pei/silicon_init/me/me_init.h"
#include "pei/silicon_init/pch/early_init.h"
#include "pei/silicon_init/pch/pch_init.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/system_agent/system_agent.h"

namespace vey {
namespace {

// Unless this is a wake, a later write of the sleep-enable bit must power the machine off.
void PmSetS5SleepType() {
  const auto acpi = AcpiRegisters();
  if (!acpi || Pm1Status::Wake.IsSet(acpi->Read<Pm1Status>())) return;
  acpi->Update<Pm1Control>(Pm1Control::SleepType(Pm1Control::S5));
}

// A step that fails never stops the later ones: each brings up what it can.
[[clang::minsize]] Status OnSiliconPolicy(const PeiServices**, const NotifyDescriptor*, void*) {
  if (LocatePpi<PreMemInitSkipPpi>()) return Status::Success;
  const auto policy = LocatePpi<SiliconPolicyPpi>();
  if (!policy) return Status::Success;

  if (!IsError(MeDevicesPreMemInit())) MePreMemInitMain();
  PchPreMemInitMain(**policy);
  CpuPreMemInitMain(**policy);
  PmSetS5SleepType();
  SaPreMemInitMain();
  mem::ArmMemoryInit();

  return Status::Success;
}

constexpr NotifyDescriptor PolicyNotify = DescribeNotify<SiliconPolicyPpi>(OnSiliconPolicy, PpiFlags::NotifyDispatch);

}  // namespace

Status PeimEntry(void*, const PeiServices**) {
  PchEarlyInit();
  NotifyPpi(PolicyNotify);
  return Status::Success;
}

}  // namespace vey
