// What the reference platform knows about its board, and what it reports. Both records are the same in the 32-bit image
// and on the host.
#pragma once

#include "pei/include/cpu_config.h"
#include "pei/include/memory_config.h"
#include "pei/include/memory_hobs.h"
#include "pei/include/memory_host_calls.h"
#include "pei/include/pch_config.h"
#include "pei/include/sa_config.h"
#include "pei/include/silicon_hobs.h"

namespace vey::platform {

template <typename Block>
struct HoldsBlock {
  Block Contents;
};

template <typename... Blocks>
struct BlockSet : HoldsBlock<Blocks>... {
  template <typename Block>
  Block& Get() {
    return HoldsBlock<Block>::Contents;
  }
  template <typename Block>
  const Block& Get() const {
    return HoldsBlock<Block>::Contents;
  }
  void ForEach(auto visit) const { (visit(HoldsBlock<Blocks>::Contents), ...); }
};

// Every config block but that of the memory services, which holds pointers. The policy module fills the headers.
using PolicyBlocks =
    BlockSet<MePreMemConfig, SmbusConfig, PchGeneralPreMemConfig, WatchdogConfig, PcieRootPortPreMemConfig,
             DebugInterfaceConfig, HpetIoApicConfig, Port80DecodeConfig, ChipsetInitConfig, HsioSataConfig,
             HsioPcieConfig, CpuPreMemConfig, CpuOverclockConfig, SaOverclockConfig, HostBridgePreMemConfig,
             GraphicsPreMemConfig, SaPcieConfig, PegGpioConfig, CpuSecurityPreMemConfig, TxtPreMemConfig, MemoryConfig>;

struct Settings {
  PolicyBlocks Policy;
  Guid OmittedBlock;  // left out of the policy, to see what the module does without it

  PerChannel<PerDimm<SpdImage>> SolderedSpd;
  PerChannel<CaByteMap> CaByteMaps;
  PerChannel<DqsMap> DqsMaps;
  CompData Comp;
  u32 PeiMemorySize;
  bool FastOnWarm;

  PiBootMode BootMode;
  bool SkipPreMemInit;
  bool PowerOffAfterSurvey;
  u32 RandomSeed;
  u32 BistResult;
  u32 FailingAllocation;  // this pool or HOB request of the module fails, counted from 1

  // What the last boot left in flash.
  bool HasSavedTraining;
  MemInitSaveData SavedTraining;
  bool HasSavedEqualization;
  PegEqualizationHob SavedEqualization;
};

// What a later module has learnt through the PPIs of SiliconInitPei; 0 where it got no answer.
struct Survey {
  std::array<u8, 3> FlashId;
  u8 SpdEeproms;  // a bit for each SMBus address from 0x50 up
  u32 BiosBase;
  u32 BiosSize;
  u32 MeStatus;
  u16 MeChipsetInitVersion;
  bool WatchdogTimedOut;
};

struct [[gnu::packed]] Outcome {
  u32 Error;  // the EFI_STATUS, without its error bit, of a callback that reported an error code and failed
  Pointer32<HobHeader> HobList;
  Pointer32<ConfigBlockTable> Policy;
  u64 MemoryBase;  // as installed, like MemoryLength
  u64 MemoryLength;
  u32 StatusCodeCount;
  std::array<u32, 8> StatusCodes;
  platform::Survey Survey;
  u32 PpiCount;
  std::array<Guid, 40> Ppis;  // in the order of installation
};

// The temporary RAM that is not stack starts with the Outcome; the PEI core has the rest.
extern "C" void PlatformMain(const Settings* settings, u8* ram, u32 ramSize, PeimEntryPoint siliconInit);

}  // namespace vey::platform
