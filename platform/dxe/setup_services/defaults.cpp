#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/include/setup_variables.h"
#include "dxe/include/variables/flags.h"
#include "platform/dxe/setup_services/services.h"
#include "platform/dxe/setup_services/stores.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

// One value for each of SetupSettings.
using SettingValues = std::array<u32, std::size(SetupSettings)>;

constexpr SettingValues FactoryDefaults = [] {
  SettingValues values;
  std::ranges::transform(SetupSettings, values.begin(), &SetupSetting::Default);
  return values;
}();

constexpr VariableId CustomDefaultsVariable{u"CustomDefaults", VeyVariableGuid};
// Without run-time access, so that only firmware can make the copy.
constexpr u32 CustomDefaultsAttributes = VariableAttribute::NonVolatile | VariableAttribute::BootService;

// ConfigFormsDriver makes these anew in every boot.
bool IsFlagVariable(const SetupStore& store) {
  constexpr VariableId Flags[] = {PlatformSupport::Variable,     SetupMiscMemFlags::Variable,   SetupMemFlags::Variable,
                                  SecurityMemFlags::Variable,    MudAndSysIdsDisplay::Variable, PwDisplay::Variable,
                                  RestoreApplyDisplay::Variable, VeyCpuFlags::Variable};
  return std::ranges::any_of(Flags, [&](const VariableId& flag) { return IsSameVariable(flag, store.Variable); });
}

// Calls visit(index, field) for each setting that lies in these bytes of the store.
void ForEachSetting(const SetupStore& store, MutableBytes data, auto visit) {
  for (usize index = 0; index < std::size(SetupSettings); ++index) {
    const SetupSetting& setting = SetupSettings[index];
    if (setting.Store != store.Id || !Slice(data, setting.Offset, setting.Width)) continue;
    visit(index, data.subspan(setting.Offset, setting.Width));
  }
}

void StoreValue(u32 value, MutableBytes field) { std::ranges::copy(BytesOf(value).first(field.size()), field.begin()); }

Status Seed(const SetupStore& store) {
  const auto data = PoolBytes::Allocate(store.Size);
  RETURN_IF_ERROR(data);
  ByteWriter(*data).Append(BoardDescriptionOf(store.Variable));
  ForEachSetting(store, *data, [](usize index, MutableBytes field) { StoreValue(FactoryDefaults[index], field); });
  return WriteVariable(store.Variable, VariableAttribute::All, *data);
}

enum class Pages : bool { AllButSecurity, Security };

// Changes only what the user can set: the tags, the boot order and the description of the board stay.
Status Apply(const SettingValues& values, Pages pages) {
  for (const SetupStore& store : SetupStores) {
    if (IsFlagVariable(store)) continue;
    const auto variable = ReadVariable(store.Variable);
    RETURN_IF_ERROR(variable);
    ForEachSetting(store, variable->Data, [&](usize index, MutableBytes field) {
      if (SetupSettings[index].OnSecurityPage == (pages == Pages::Security)) StoreValue(values[index], field);
    });
    RETURN_IF_ERROR(WriteVariable(store.Variable, variable->Attributes, variable->Data));
  }

  // No handler sees these changes, and the CMOS must follow the checkbox all the same.
  const auto boot = ReadVariableAs<BootOptions>();
  RETURN_IF_ERROR(boot);
  SetFastBootCmosFlag(boot->FastBoot == 1);
  return Status::Success;
}

// A store that the browser did not hold has no copy, and shows what is saved.
Result<Variable> ReadShownValues(const SetupStore& store) {
  const PoolString name = BuildCustomDefaultName(store.Variable.Name);
  if (!name) return Failure(Status::OutOfResources);
  auto copy = ReadVariable({name.Get(), store.Variable.Vendor});
  if (copy && copy->Attributes == VariableAttribute::BootService) return copy;
  return ReadVariable(store.Variable);
}

// Only the copy that SaveCustomDefaults makes is applied: one that the operating system made, or damaged, would set
// whatever it liked, even values that no question offers.
Result<SettingValues> ReadCustomDefaults() {
  const auto variable = ReadVariable(CustomDefaultsVariable);
  RETURN_IF_ERROR(variable);
  const auto values = ReadAt<SettingValues>(variable->Data);
  if (variable->Attributes != CustomDefaultsAttributes || variable->Data.size() != sizeof(SettingValues) || !values)
    return Failure(Status::SecurityViolation);
  for (usize index = 0; index < values->size(); ++index) {
    if (!IsOffered(SetupSettings[index], (*values)[index])) return Failure(Status::CompromisedData);
  }
  return *values;
}

Status SaveCustomDefaults(DefaultsRequest*, const SetupDefaultsProtocol*) {
  SettingValues values{};
  for (const SetupStore& store : SetupStores) {
    if (IsFlagVariable(store)) continue;
    const auto shown = ReadShownValues(store);
    RETURN_IF_ERROR(shown);
    ForEachSetting(store, shown->Data,
                   [&](usize index, ByteView field) { ByteWriter(MutableBytesOf(values[index])).Append(field); });
  }
  // A copy with other attributes would refuse the write.
  const auto old = ReadVariable(CustomDefaultsVariable);
  if (old && old->Attributes != CustomDefaultsAttributes) RETURN_IF_ERROR(DeleteVariable(CustomDefaultsVariable));
  return WriteVariable(CustomDefaultsVariable, CustomDefaultsAttributes, BytesOf(values));
}

constexpr SetupDefaultsProtocol Defaults = {
    .ApplyFactoryDefaults = [](auto, auto) { return Apply(FactoryDefaults, Pages::AllButSecurity); },
    .ApplyCustomDefaults =
        [](auto, auto) {
          const auto values = ReadCustomDefaults();
          return values ? Apply(*values, Pages::AllButSecurity) : values.error();
        },
    .SaveCustomDefaults = SaveCustomDefaults,
    .RestoreSecurityDefaults =
        [](auto, auto) {
          const Status status = Apply(FactoryDefaults, Pages::Security);
          return IsError(status) ? status : RemovePasswords();
        },
};

}  // namespace

Status SeedSetupVariables() {
  for (const SetupStore& store : SetupStores) {
    if (!IsFlagVariable(store) && StatusOf(ReadVariable(store.Variable)) == Status::NotFound)
      RETURN_IF_ERROR(Seed(store));
  }
  return Status::Success;
}

Status InstallDefaultsService() { return StatusOf(InstallProtocol(Defaults)); }

}  // namespace vey::platform
