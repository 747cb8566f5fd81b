/*
 * Questions the flash, HECI, SMBus and watchdog PPIs and stores their answers in the Outcome. A
 * PPI that is not found is skipped, and its fields keep their zeros. The record is stored before
 * the optional shutdown, since nothing after a successful reset request can be relied on to run.
 */
#include "platform/pei/survey.h"

#include "base/bits.h"
#include "pei/include/silicon_ppis.h"
#include "platform/pei/core.h"

namespace vey::platform {
namespace {

void SurveyFlash(SpiFlashPpi& spi, Survey& survey) {
  spi.ReadJedecId(&spi, 0, survey.FlashId.size(), survey.FlashId.data());
  spi.GetRegionInfo(&spi, FlashRegion::Bios, &survey.BiosBase, &survey.BiosSize);
}

void SurveyMe(const HeciPpi& heci, Survey& survey) {
  constexpr u32 VersionQuery = 0x01F2;
  constexpr u8 HostAddress = 0, MeAddress = 7;
  heci.GetMeStatus(&survey.MeStatus);

  // The buffer holds the one-word query and then the answer, and length changes from its capacity
  // to the size received. The second word starts at zero, so a call that touches neither leaves
  // the version at 0.
  std::array<u32, 2> message{VersionQuery};
  u32 length = sizeof(message);
  heci.SendAndReceive(HeciDevice::Heci1, message.data(), sizeof(VersionQuery), &length, HostAddress, MeAddress);
  if (length == sizeof(message)) survey.MeChipsetInitVersion = message[1];
}

// Probes eight addresses with a one-byte read: an answer from 0x52 alone sets bit 2 and gives
// 0x04.
void SurveySpdEeproms(const Smbus2Ppi& smbus, Survey& survey) {
  constexpr u32 FirstSpdAddress = 0x50;
  for (const u32 index : Indexes(8u)) {
    u8 byte = 0;
    usize length = sizeof(byte);
    const Status status =
        smbus.Execute(&smbus, {FirstSpdAddress + index}, 0, SmbusOperation::ReadByte, false, &length, &byte);
    if (!IsError(status)) survey.SpdEeproms |= BitAt(index);
  }
}

// The boot has come this far, so whatever the watchdog guarded has worked.
void RetireWatchdog(const WatchdogPpi& watchdog, Survey& survey) {
  survey.WatchdogTimedOut = watchdog.CheckStatus();
  // A watchdog that is still required keeps running.
  if (watchdog.IsEnabled() && !watchdog.IsRequired()) watchdog.Disable();
}

}  // namespace

Status SurveyModule(void*, const PeiServices**) {
  Survey survey{};
  if (const auto spi = LocatePpi<SpiFlashPpi>()) SurveyFlash(**spi, survey);
  if (const auto heci = LocatePpi<HeciPpi>()) SurveyMe(**heci, survey);
  if (const auto smbus = LocatePpi<Smbus2Ppi>()) SurveySpdEeproms(**smbus, survey);
  if (const auto watchdog = LocatePpi<WatchdogPpi>()) RetireWatchdog(**watchdog, survey);
  Core::Get().Outcome().Survey = survey;

  const auto reset = LocatePpi<PchResetPpi>();
  if (reset && Core::Get().Settings().PowerOffAfterSurvey) return (*reset)->Reset(*reset, PchResetType::Shutdown);
  return Status::Success;
}

}  // namespace vey::platform
