// Stands in for the driver that lists the drives which can have a password: it adds one to "Select a Drive".
#include "dxe/include/guids.h"
#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_strings.h"
#include "platform/dxe/setup_services/services.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr QuestionId DriveLinkId = 0x7000;

Status InsertDriveLink(HiiHandle security) {
  const auto formSet = ExportFormSetIfr(security);
  RETURN_IF_ERROR(formSet);

  ifr::Encoded<ifr::Ref> link{.Fields = {.Header = {.Id = DriveLinkId}, .Target = SecurityForm::DriveLock}};
  std::optional<ByteView> afterLabel;
  for (ByteReader opcodes(*formSet); const auto opcode = ifr::NextOpcode(opcodes);) {
    const auto form = opcode->As<ifr::Form>();
    if (form && form->Id == SecurityForm::DriveLock) link.Fields.Header.Prompt = form->Title;
    const auto label = opcode->As<ifr::Extension>();
    if (label && label->What == ifr::Extension::Kind::Label && label->Value == FormLabel::DrivesToLock) {
      afterLabel = opcodes.Rest();
    }
  }
  if (!afterLabel) return Status::NotFound;

  const PackageHeader header = HeaderOfPackage(PackageType::Forms, formSet->size() + sizeof(link));
  const ByteView beforeLink = ByteView(*formSet).first(formSet->size() - afterLabel->size());
  return ReplacePackages(security, SecurityFormSetGuid, {BytesOf(header), beforeLink, BytesOf(link), *afterLabel});
}

void OnSetupStart(Event event, void*) {
  if (const auto* formSets = FindProtocol<FormSetHandleProtocol>()) {
    InsertDriveLink(formSets->GetFormSetHiiHandle(&SecurityFormSetGuid));
  }
  Boot().CloseEvent(event);
}

}  // namespace

Status InstallDriveList() { return StatusOf(OnProtocolInstalled(SystemInfoEventGuid, OnSetupStart)); }

}  // namespace vey::platform
