#include "dxe/setup_pages/text_editors.h"

#include "dxe/include/setup_forms.h"
#include "dxe/include/variables/main.h"
#include "dxe/setup_pages/dialogs.h"
#include "dxe/setup_pages/form_sets.h"
#include "dxe/setup_pages/smm_requests.h"
#include "uefi/config_access.h"

namespace vey {
namespace {

template <typename Layout>
Status EditStore(auto edit) {
  auto store = GetBrowserData<Layout>();
  if (!store) return Status::NotFound;
  RETURN_IF_ERROR(edit(*store));
  return IsError(SetBrowserData(Layout::Variable, BytesOf(*store))) ? Status::NotFound : Status::Success;
}

template <typename Layout, typename Field>
Status EditField(Field Layout::* field, SetupText title) {
  return EditStore<Layout>(
      [&](Layout& store) { return EditTextDialog(store.*field, GetSetupText(title), ClearHint::Shown); });
}

Status EditFeatureByte(FactoryConfig& config) {
  RETURN_IF_ERROR(EditTextDialog(config.FeatureByte, GetSetupText(SetupText::FeatureByte), ClearHint::Omitted));
  const Text text = UpToTerminator<char16_t>(config.FeatureByte);
  if (!IsError(SmmFactoryDataRequest(FactoryDataKind::CheckFeatureByte, text))) return Status::Success;
  ShowMessageBox(SetupText::FeatureByte, {SetupText::InvalidFeatureByte});
  return Status::CrcError;
}

}  // namespace

Status SystemIdsHandler(QuestionId question) {
  return question == SetupQuestion::AssetTrackingNumber
             ? EditField(&SystemTags::AssetTrackingNumber, SetupText::AssetTrackingNumber)
             : EditField(&SystemTags::OwnershipTag, SetupText::OwnershipTag);
}

Status MachineUniqueDataHandler(QuestionId question) {
  switch (question) {
    case SetupQuestion::SerialNumber: return EditField(&MachineUniqueData::SerialNumber, SetupText::SerialNumber);
    case SetupQuestion::SkuNumber: return EditField(&MachineUniqueData::SkuNumber, SetupText::SkuNumber);
    case SetupQuestion::ProductFamily: return EditField(&MachineUniqueData::ProductFamily, SetupText::ProductFamily);
    case SetupQuestion::BoardCtNumber: return EditField(&MachineUniqueData::BoardCtNumber, SetupText::BoardCtNumber);
    case SetupQuestion::ProductName: return EditField(&MachineUniqueData::ProductName, SetupText::ProductName);
    default: return Status::InvalidParameter;
  }
}

Status BuildIdHandler() { return EditField(&BuildId::Id, SetupText::BuildId); }
Status FeatureByteHandler() { return EditStore<FactoryConfig>(EditFeatureByte); }

}  // namespace vey
