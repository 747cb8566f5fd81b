#include "dxe/boot_flow/lib/boot_order.h"

#include "dxe/boot_flow/lib/vendor_lists.h"

namespace vey {
namespace {

const VariableId& OrderVariable(LoadOptionType type) {
  return type == LoadOptionType::Boot ? BootOrderVariable : DriverOrderVariable;
}

Status WriteOptionOrder(LoadOptionType type, const PoolArray<u16>& order) {
  return WriteVariable(OrderVariable(type), VariableAttribute::All, ElementBytes(order));
}

bool Holds(const PoolArray<u16>& order, u16 number) { return std::ranges::find(order, number) != order.end(); }

bool HaveSameContents(const BootLoadOption& a, const BootLoadOption& b) {
  return NameSameDevice(a, b) && CompareBuffer(a.OptionalData, b.OptionalData);
}

// Reads all that it can. The status says whether that was all there is.
Status ReadBootOptions(BootOptionList& options) {
  const auto next = ReadVariableAs<u16>(BootNextVariable);
  auto order = ReadOptionOrder();
  RETURN_IF_ERROR(order);
  auto room = BootOptionList::Allocate(order->size() + next.has_value());
  RETURN_IF_ERROR(room);
  options = std::move(*room);

  Status status = IsPassingError(StatusOf(next)) ? next.error() : Status::Success;
  usize filled = 0;
  std::optional<u16> nextGone;
  // Whether the number keeps its place in the order.
  const auto read = [&](u16 number) {
    auto option = GetBootOptionByNumber(number);
    if (option) {
      option->BootNext = next == number;
      options[filled++] = std::move(*option);
    } else if (IsPassingError(option.error())) {
      status = option.error();
    } else {
      return false;
    }
    return true;
  };
  if (next && !read(*next)) nextGone = *next;
  // The operating system can fill the order with numbers that name nothing, or with one number over and over, which
  // would boot its option as often: they all leave it in one write, a repeated number keeping its first place.
  auto kept = PoolArray<u16>::Allocate(order->size());
  if (!kept) {
    for (const u16 number : *order) {
      if (!read(number) || nextGone == number) DeleteFromOrder(number);
    }
  } else {
    usize keeping = 0, gone = 0;
    bool repeats = false;
    for (const u16 number : *order) {
      if (std::find(kept->begin(), kept->begin() + keeping, number) != kept->begin() + keeping) {
        repeats = true;
      } else if (read(number) && nextGone != number) {
        (*kept)[keeping++] = number;
      } else {
        (*order)[gone++] = number;
      }
    }
    kept->Shrink(keeping);
    order->Shrink(gone);
    if ((repeats || !order->empty()) && !IsError(WriteOptionOrder(LoadOptionType::Boot, *kept)) && !order->empty())
      DeleteFromVendorList(UefiBootOrder::Variable, *order);
  }
  options.Shrink(filled);
  return status;
}

// An option may be stored under a number that the order lacks: the operating system took it out of the order, or it
// was booted without being listed. Only a copy of the same option, or bytes that are no option, may be written over.
bool MayStoreUnder(u16 number, LoadOptionType type, const BootLoadOption* same) {
  const auto stored = VariableToLoadOption(OptionVariable(number, type));
  if (stored) return same != nullptr && HaveSameContents(*stored, *same);
  return stored.error() == Status::NotFound || stored.error() == Status::InvalidParameter;
}

}  // namespace

Result<PoolArray<u16>> ReadOptionOrder(LoadOptionType type) {
  auto variable = ReadVariable(OrderVariable(type));
  if (StatusOf(variable) == Status::NotFound) return {};
  RETURN_IF_ERROR(variable);
  const usize count = variable->Data.size() / sizeof(u16);
  return PoolArray<u16>::Adopt(reinterpret_cast<u16*>(variable->Data.Release()), count);
}

Result<u16> GetFreeOptionNumber(LoadOptionType type, const BootLoadOption* same) {
  const auto order = ReadOptionOrder(type);
  RETURN_IF_ERROR(order);
  const auto next = type == LoadOptionType::Boot ? ReadVariableAs<u16>(BootNextVariable) : Failure(Status::NotFound);
  if (IsPassingError(StatusOf(next))) return next;
  for (u32 number = 0; std::in_range<u16>(number); ++number) {
    if (next != number && !Holds(*order, number) && MayStoreUnder(number, type, same)) return number;
  }
  return Failure(Status::OutOfResources);
}

Status AddOptionNumberToOrder(u16 number, LoadOptionType type) {
  auto order = ReadOptionOrder(type);
  RETURN_IF_ERROR(order);
  if (Holds(*order, number)) return Status::AlreadyStarted;
  RETURN_IF_ERROR(order->Append(number));
  return WriteOptionOrder(type, *order);
}

Status DeleteFromOrder(u16 number, LoadOptionType type) {
  auto order = ReadOptionOrder(type);
  RETURN_IF_ERROR(order);
  const u16* place = std::ranges::find(*order, number);
  if (place == order->end()) return Status::NotFound;
  order->Erase(place - order->begin());
  RETURN_IF_ERROR(WriteOptionOrder(type, *order));
  if (type == LoadOptionType::Boot) DeleteFromVendorList(UefiBootOrder::Variable, number);
  return Status::Success;
}

Status DeleteLoadOptionFromOrder(usize number, LoadOptionType type) {
  if (number > 0xFFFF) return Status::InvalidParameter;
  return DeleteFromOrder(static_cast<u16>(number), type);
}

Status AddLoadOptionVariable(BootLoadOption& option) {
  if (!option.OptionNumber) {
    const auto number = GetFreeOptionNumber(option.OptionType, &option);
    RETURN_IF_ERROR(number);
    option.OptionNumber = *number;
  }
  RETURN_IF_ERROR(AddOptionNumberToOrder(*option.OptionNumber, option.OptionType));
  const Status status = LoadOptionToVariable(option);
  if (IsError(status)) DeleteLoadOptionFromOrder(*option.OptionNumber, option.OptionType);
  return status;
}

BootOptionList GetBootOptions() {
  BootOptionList options;
  ReadBootOptions(options);
  return options;
}

Result<BootOptionList> GetAllBootOptions() {
  BootOptionList options;
  RETURN_IF_ERROR(ReadBootOptions(options));
  return options;
}

BootLoadOption* FindLoadOption(const BootLoadOption& key, const BootOptionList& options, CompareAttributes attributes) {
  for (BootLoadOption& option : options) {
    if (option.OptionType == key.OptionType && HaveSameContents(option, key) &&
        (attributes == CompareAttributes::No || option.Attributes == key.Attributes)) {
      return &option;
    }
  }
  return nullptr;
}

std::optional<u16> FindBootOptionNumber(const BootLoadOption& option) {
  if (option.OptionNumber) {
    const auto stored = GetBootOptionByNumber(*option.OptionNumber);
    if (stored && HaveSameContents(*stored, option)) return option.OptionNumber;
  }
  const BootOptionList options = GetBootOptions();
  const BootLoadOption* equal = FindLoadOption(option, options, CompareAttributes::No);
  return equal != nullptr ? equal->OptionNumber : std::nullopt;
}

}  // namespace vey
