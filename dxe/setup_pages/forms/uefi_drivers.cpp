#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {

FormSet UefiDriversPages() {
  const Item optionRoms =
      Link(Slot(SetupSlot::OptionRomManagement), RootForm).Callback(SetupQuestion::OptionRomManagement);
  return {
      .Name = "UefiDriversFormPackage",
      .Id = UefiDriversFormSetGuid,
      .Class = DriverFormSetClassGuid,
      .ClassNumber = 201,
      .Title = "UEFI Drivers",
      .Forms = {{RootForm, "UEFI Drivers", {optionRoms}}},
  };
}

}  // namespace vey::forms
