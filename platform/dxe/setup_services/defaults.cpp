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

bool IsVendorBootList(const SetupStore& store) {
  return IsSameVariable(store.Variable, UefiBootOrder::Variable) ||
         IsSameVariable(store.Variable, LegacyBootOrder::Variable);
}

// The operating system could turn a setting off in a store that it can write. The boot flow keeps the vendor boot
// lists with run-time access, so they must have it from the start.
u32 SeedAttributes(const SetupStore& store) {
  return IsVendorBootList(store) ? VariableAttribute::All : VariableAttribute::FirmwareOnly;
}

Status Seed(const SetupStore& store) {
  const auto data = PoolBytes::Allocate(store.Size);
  RETURN_IF_ERROR(data);
  ByteWriter(*data).Append(BoardDescriptionOf(store.Variable));
  ForEachSetting(store, *data, [](usize index, MutableBytes field) { StoreValue(FactoryDefaults[index], field); });
  return WriteVariable(store.Variable, SeedAttributes(store), *data);
}

// The boot flow refuses every option that these gate while one of them cannot be read as its layout, and the
// operating system can write them. It can delete them as well, so rebuilding a malformed one as a missing one is
// rebuilt gives it nothing new.
bool IsMalformedBootGate(const SetupStore& store, ByteView data) {
  if (IsVendorBootList(store)) {
    const auto list = ReadAt<VendorBootList>(data);
    return data.size() != store.Size || !list || list->Count > VendorBootList::Capacity;
  }
  return IsSameVariable(store.Variable, BootOptions::Variable) && data.size() != store.Size;
}

// An older platform made the stores with run-time access, and while one keeps it the operating system can delete it,
// to have it made again with the factory defaults. Made again out of its reach, a store keeps what it holds, but
// the boot prompts stay asked for: the boot flow took a copy that the operating system could write as asking for them.
Status TakeBack(const SetupStore& store, Variable& stored) {
  if (IsSameVariable(store.Variable, SecurityOptions::Variable)) {
    if (auto options = ReadAt<SecurityOptions>(stored.Data)) {
      options->PromptOnBootMenu = options->PromptOnRecovery = options->PromptOnNetworkBoot = 1;
      ByteWriter(stored.Data).Append(BytesOf(*options));
    }
  }
  RETURN_IF_ERROR(DeleteVariable(store.Variable));
  return WriteVariable(store.Variable, SeedAttributes(store), stored.Data);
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

// Alternative questions on the same bytes offer different lists, and the board shows only one of them, so a value that
// any of them offers is one that the user could have chosen.
bool IsOfferedOnItsBytes(const SetupSetting& setting, u32 value) {
  return std::ranges::any_of(SetupSettings, [&](const SetupSetting& other) {
    return other.Store == setting.Store && other.Offset == setting.Offset && other.Width == setting.Width &&
           IsOffered(other, value);
  });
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
    if (!IsOfferedOnItsBytes(SetupSettings[index], (*values)[index])) return Failure(Status::CompromisedData);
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
    if (IsFlagVariable(store)) continue;
    auto stored = ReadVariable(store.Variable);
    if (!stored) {
      if (stored.error() == Status::NotFound) RETURN_IF_ERROR(Seed(store));
    } else if (IsMalformedBootGate(store, stored->Data)) {
      RETURN_IF_ERROR(DeleteVariable(store.Variable));
      RETURN_IF_ERROR(Seed(store));
    } else if (CouldBeFromOperatingSystem(stored->Attributes) && !CouldBeFromOperatingSystem(SeedAttributes(store))) {
      RETURN_IF_ERROR(TakeBack(store, *stored));
    }
  }
  return Status::Success;
}

Status InstallDefaultsService() { return StatusOf(InstallProtocol(Defaults)); }

}  // namespace vey::platform
