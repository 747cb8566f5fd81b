/*
 * Runs a watchdog through one control register in the ACPI I/O window. Whether a reset was
 * announced is held twice: as a HOB for the rest of this boot, and as ResetUnexpected in the
 * register for the next one. WatchdogAllowKnownReset sets the first and clears the second, and
 * later starts respect the HOB. WatchdogCheckAfterReset has to run before the first start of a
 * boot, because a start may set the very bit that it judges.
 */
#include "pei/silicon_init/pch/watchdog.h"

#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/pch/pmc.h"

namespace vey {
namespace {

struct Control : Register<0x54> {
  static constexpr Field<9, 0> SecondsMinusOne{};
  static constexpr Bit<12> Bit12{};
  static constexpr Bit<13> Bit13{};
  static constexpr Bit<14> Enabled{};
  static constexpr Bit<15> Bit15{};
  static constexpr Field<21, 16> Required{};  // set by other firmware
  static constexpr Bit<22> ResetUnexpected{};
  static constexpr Bit<23> TimedOut{};
  static constexpr Field<25, 24> Status{};  // write 1 to clear
  static constexpr Bit<31> Reload{};
};

constexpr auto ClearStatus = Control::Status(Control::Status.Max);

// The module cannot write its own data, so the known-reset flag is the presence of this HOB.
struct KnownResetHob {
  static constexpr Guid Id = "032C3245-2F5D-443A-81EC-31A23A404136"_guid;
};

// Zero stands in for the register when it has no address, so the bit tests built on this give
// false.
u32 ReadControl() {
  const Result<u16> address = WatchdogRegisterAddress();
  return address ? IoRead<u32>(*address) : 0;
}

void UpdateControl(FieldValues<u32> fields) {
  if (const auto acpi = AcpiRegisters()) acpi->Update<Control>(fields);
}

// The reset type plays no part: whatever reset reaches this listener counts as expected.
Status WatchdogResetListener(PchResetType) {
  WatchdogAllowKnownReset();
  return Status::Success;
}

constexpr ResetListenerPpi Listener = {WatchdogResetListener};
constexpr PpiDescriptor ListenerDescriptor = DescribePpi(&Listener);

constexpr WatchdogPpi Ppi = {
    .ReloadAndStart = WatchdogReloadAndStart,
    .CheckStatus = WatchdogCheckStatus,
    .Disable = WatchdogDisable,
    .AllowKnownReset = WatchdogAllowKnownReset,
    .IsRequired = WatchdogIsRequired,
    .IsEnabled = WatchdogIsEnabled,
};
constexpr PpiDescriptor Descriptor = DescribePpi(&Ppi);

}  // namespace

Result<u16> WatchdogRegisterAddress() {
  const auto acpi = AcpiRegisters();
  RETURN_IF_ERROR(acpi);
  return acpi->Base + Control::Offset;
}

Status WatchdogReloadAndStart(u32 seconds) {
  // Zero has to be refused, since seconds - 1 would wrap around below. A valid 60 is stored as 59.
  if (seconds < 1 || seconds > Control::SecondsMinusOne.Max) return Status::InvalidParameter;
  const auto acpi = AcpiRegisters();
  RETURN_IF_ERROR(acpi);

  u32 control = With(acpi->Read<Control>(), Control::Bit13(true) | Control::Enabled(true) | Control::Bit15(true) |
                                                Control::SecondsMinusOne(seconds - 1));
  // Once a reset has been announced, starting again must not mark it as unexpected.
  if (FindHobData<KnownResetHob>() == nullptr) control = With(control, Control::ResetUnexpected(true));
  acpi->Write<Control>(control);
  // Reload goes in a second write, when the new count and flags are already in the register.
  acpi->Write<Control>(With(control, Control::Reload(true)));
  return Status::Success;
}

void WatchdogDisable() {
  UpdateControl(Control::Enabled(false) | Control::Bit15(false) | Control::ResetUnexpected(false));
}

void WatchdogAllowKnownReset() {
  // The HOB is made once, however often this is called or the listener runs.
  if (FindHobData<KnownResetHob>() == nullptr) CreateHobData<KnownResetHob>();
  UpdateControl(Control::Bit15(false) | Control::ResetUnexpected(false));
}

bool WatchdogCheckStatus() { return Control::TimedOut.IsSet(ReadControl()); }
bool WatchdogIsRequired() { return Control::Required.Get(ReadControl()) != 0; }
bool WatchdogIsEnabled() { return Control::Enabled.IsSet(ReadControl()); }

void WatchdogCheckAfterReset() {
  const auto acpi = AcpiRegisters();
  if (!acpi) return;

  const u32 control = acpi->Read<Control>();
  // Status is tested first, so the boot that follows the deliberate expiry below takes this branch
  // and does not halt again. TimedOut then keeps the result for WatchdogCheckStatus after Status
  // itself is cleared.
  if (Control::Status.Get(control) != 0) {
    acpi->Write<Control>(With(control, Control::ResetUnexpected(false) | Control::TimedOut(true) | ClearStatus));
  } else if (!Control::ResetUnexpected.IsSet(control) || IsResumeFromS3OrS4()) {
    // An expected reset, or a wake from S3 or S4 with the mark still set, is no failure, so an
    // older TimedOut is dropped too.
    acpi->Write<Control>(With(control, Control::TimedOut(false) | ClearStatus));
  } else {
    // Let it run out, so that the next boot sees this reset as the failure that it was.
    WatchdogReloadAndStart(1);
    Halt();
  }
  acpi->Read<Control>();
}

void WatchdogStopAndClear() {
  // When the watchdog is not enabled, its record stays as it is, TimedOut included.
  if (!WatchdogIsEnabled()) return;
  WatchdogDisable();
  if (const auto acpi = AcpiRegisters()) {
    // Both writes replace the whole register instead of updating it. The first zeroes the count
    // and TimedOut while it clears Status, and the second leaves Bit12 as the one bit written as
    // set.
    acpi->Write<Control>(ClearStatus);
    acpi->Write<Control>(Control::Bit12(true));
  }
}

void InstallWatchdogPpis() {
  InstallPpi(ListenerDescriptor);
  InstallPpi(Descriptor);
}

}  // namespace vey
