#include "dxe/boot_flow/lib/status_reports.h"

#include "dxe/include/assigned_guids.h"
#include "dxe/include/guids.h"
#include "uefi/services.h"
#include "uefi/status_code.h"
#include "uefi/text.h"

namespace vey {
namespace {

// The name, without a terminator, and the data follow.
struct [[gnu::packed]] FailedVariableWrite {
  StatusCodeData Header;
  Guid Vendor;
  Status Error;
  u32 Attributes;
  u32 NameSize;
};

void ReportStatusCode(StatusCodeType type, u32 value, const void* data = nullptr) {
  if (const auto* codes = FindProtocol<StatusCodeProtocol>()) {
    codes->Report(type, value, 0, &BootFlowPackageListGuid, static_cast<const StatusCodeData*>(data));
  }
}

}  // namespace

void Report(BootProgress progress) { ReportStatusCode(StatusCodeType::Progress, std::to_underlying(progress)); }
void Report(BootError error) { ReportStatusCode(StatusCodeType::MinorError, std::to_underlying(error)); }

Status WriteVariableOrReport(const VariableId& id, u32 attributes, ByteView data) {
  const Status status = WriteVariable(id, attributes, data);
  if (!IsError(status)) return status;

  const ByteView name = ElementBytes(Text(id.Name));
  if (const auto record = PoolBytes::Allocate(sizeof(FailedVariableWrite) + name.size() + data.size())) {
    const u16 size = record->size() - sizeof(StatusCodeData);
    ByteWriter writer(*record);
    writer.Write(FailedVariableWrite{{sizeof(StatusCodeData), size, FailedVariableWriteDataGuid},
                                     id.Vendor,
                                     status,
                                     attributes,
                                     static_cast<u32>(name.size())});
    writer.Append(name);
    writer.Append(data);
    ReportStatusCode(StatusCodeType::MinorError, std::to_underlying(BootError::VariableWrite), record->data());
  }
  return status;
}

}  // namespace vey
