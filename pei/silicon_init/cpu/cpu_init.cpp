#include "pei/silicon_init/cpu/cpu_init.h"

#include "pei/include/post_code.h"
#include "pei/include/silicon_hobs.h"
#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/cpu/early_config.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/cpu/mailbox.h"
#include "pei/silicon_init/cpu/overclocking.h"
#include "pei/silicon_init/txt/txt.h"

namespace vey {
namespace {

enum : u16 {
  PostStart = 0x0C20,
  PostBistArmed = 0x0C2F,
  PostSseEnabled = 0x0C3F,
  PostTxtArmed = 0x0C4F,
  PostMailboxDone = 0x0C5F,
  PostEarlyConfigDone = 0x0C6F,
  PostDone = 0x0C7F,
};

Status ReportCpuSelfTestError() {
  constexpr u32 SelfTestFailed = 0x00011004;
  static constexpr Guid Caller = "A8499E65-A6F6-48B0-96DB-45C266030D83"_guid;
  const Status status = ReportStatusCode(StatusCodeType::MajorError, SelfTestFailed, &Caller);
  return status == Status::NotAvailableYet ? Status::Success : status;
}

Status OnBootModeRecordBist(const PeiServices** services, const NotifyDescriptor*, void*) {
  if (GetBootMode() == PiBootMode::S3Resume) return Status::Success;
  const auto sec = LocatePpi<SecPlatformInformationPpi>();
  if (!sec) return sec.error() == Status::NotFound ? Status::Success : sec.error();
  auto* record = AllocatePeiRecord<ApicBistHob>();
  if (record == nullptr) return Status::OutOfResources;

  u64 size = sizeof(record->Bist);
  const Status status = (*sec)->PlatformInformation(services, &size, &record->Bist);
  RETURN_IF_ERROR(status);
  if (record->Bist != 0) ReportCpuSelfTestError();

  record->ApicId = GetInitialApicId();
  if (auto* hob = CreateHobData<ApicBistHob>()) *hob = *record;
  return status;
}

constexpr NotifyDescriptor BistNotify = DescribeNotify<MasterBootModePpi>(OnBootModeRecordBist);
constexpr NotifyDescriptor TxtNotify = DescribeNotify<TxtInitTriggerPpi>(TxtNotifyEntry);

void EnableSse() {
  constexpr Bit<1> MonitorCoprocessor;  // CR0
  constexpr Bit<9> OsFxsr;              // CR4, like the next
  constexpr Bit<10> OsXmmExceptions;
  if (!CpuFeatureLeaf::EdxSse2.IsSet(Cpuid(CpuFeatureLeaf::Number).Edx)) return;
  WriteCr0(With(ReadCr0(), MonitorCoprocessor(true)));
  WriteCr4(With(ReadCr4(), OsFxsr(true) | OsXmmExceptions(true)));
}

void SendBiosMailboxCommands(const CpuPreMemConfig& config) {
  if (config.Flags.SendMailbox36) CpuMailboxWrite(CpuMailbox::Bios, 0x36, /*data=*/0);
  if (config.Flags.SendMailbox24) CpuMailboxWrite(CpuMailbox::Bios, 0x24, /*data=*/1);
}

}  // namespace

void CpuPreMemInitMain(ConfigBlockTable& table) {
  PostCode(PostStart);
  NotifyPpi(BistNotify);
  PostCode(PostBistArmed);
  EnableSse();
  PostCode(PostSseEnabled);
  NotifyPpi(TxtNotify);
  PostCode(PostTxtArmed);
  if (const auto* config = FindConfigBlock<CpuPreMemConfig>(table)) SendBiosMailboxCommands(*config);
  PostCode(PostMailboxDone);
  CpuEarlyConfig(table);
  PostCode(PostEarlyConfigDone);
  CpuOcInit(table);
  PostCode(PostDone);
}

}  // namespace vey
