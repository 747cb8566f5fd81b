#include "uefi/variables.h"

namespace vey {

Result<Variable> ReadVariable(const VariableId& id) {
  usize size = 0;
  u32 attributes = 0;
  const Status probe = Runtime().GetVariable(id.Name, &id.Vendor, &attributes, &size, nullptr);
  if (probe != Status::BufferTooSmall) RETURN_IF_ERROR(probe);

  auto data = PoolBytes::Allocate(size);
  RETURN_IF_ERROR(data);
  RETURN_IF_ERROR(Runtime().GetVariable(id.Name, &id.Vendor, &attributes, &size, data->data()));
  data->Shrink(size);
  return Variable{std::move(*data), attributes};
}

bool VariableExists(const VariableId& id) {
  usize size = 0;
  return Runtime().GetVariable(id.Name, &id.Vendor, nullptr, &size, nullptr) == Status::BufferTooSmall;
}

}  // namespace vey
