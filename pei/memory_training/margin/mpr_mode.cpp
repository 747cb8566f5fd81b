/*
 * Sets up a channel's bank map and ODT override for MPR reads; the caller keeps the returned map
 * and writes it back.
 */
#include "pei/memory_training/margin/mpr_mode.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/test_registers.h"

namespace vey::mem {

u64 MapBanksForMpr(MemInitContext& context, u8 channel) {
  const u64 usual = McRead<BankMap>(context, channel);
  // Nibble 1 holds 4; the others keep their usual order.
  McWrite<BankMap>(context, channel, 0x76543210'76543240);
  return usual;
}

void AnnounceMprMode(MemInitContext& context, u8 channel, bool on) {
  McUpdate<OdtOverride>(context, channel, OdtOverride::MprTraining(on));
}

}  // namespace vey::mem
