#include "pei/include/sa_config.h"
#include "pei/include/silicon_ppis.h"
#include "pei/memory_init/flow/memory_init.h"

namespace vey::mem {
namespace {

struct MemInitNotifyRecord {
  u32 Signature;
  NotifyDescriptor Notify;
  bool Done;

  static MemInitNotifyRecord& Of(const NotifyDescriptor* notify) {
    return *reinterpret_cast<MemInitNotifyRecord*>(reinterpret_cast<usize>(notify) -
                                                   offsetof(MemInitNotifyRecord, Notify));
  }
};

Status OnMemoryInitTrigger(const PeiServices**, const NotifyDescriptor* notify, void*) {
  MemInitNotifyRecord& record = MemInitNotifyRecord::Of(notify);
  if (record.Done) return Status::Success;
  if (!LocatePpi<MasterBootModePpi>()) return Status::NotReady;

  record.Done = true;
  const Status status = MemoryInitMain();
  if (IsError(status)) ReportStatusCode(StatusCodeType::Error, StatusCodeNoMemory);
  return status;
}

}  // namespace

Status ArmMemoryInit() {
  const Result<HostBridgePreMemConfig*> hostBridge = LocateConfigBlock<HostBridgePreMemConfig>();
  auto* record = AllocatePeiRecord<MemInitNotifyRecord>();
  if (record == nullptr) return Status::OutOfResources;

  // Without the block it is memory init itself that reports the fault.
  const bool afterTxt = hostBridge && (*hostBridge)->Flags.MemInitAfterTxt;
  record->Signature = Signature32("MEMI");
  record->Notify = afterTxt ? DescribeNotify<TxtPreMemDonePpi>(OnMemoryInitTrigger)
                            : DescribeNotify<MasterBootModePpi>(OnMemoryInitTrigger);
  return NotifyPpi(record->Notify);
}

}  // namespace vey::mem
