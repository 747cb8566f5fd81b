// The electrical settings of the DDR interface that the optimizers can move.
#pragma once

#include "base/types.h"

namespace vey::mem {

enum class OptSettingCode : u8 {
  // Of a byte lane; the equalizations also of a rank.
  OptDriveOffsets = 0,
  OptDataSlewOffset = 1,
  OptCompOffset2 = 2,
  OptTxEqualization = 3,
  OptOdtOffsets = 4,
  OptRxEqualization = 5,
  OptRxControl6C = 6,  // the receiver's bias current
  OptRxControl70 = 7,

  // Of the DRAMs of a rank, as JEDEC field codes. "Other" is the channel's other DIMM.
  OptDramRttNomWr = 8,  // Rtt_WR in the high nibble, Rtt_Nom in the low one
  OptDramRttWr = 9,     // LPDDR3: the DQ termination
  OptDramRttNom = 10,
  OptDramRttNomOther = 11,
  OptDramRttPark = 12,
  OptDramRttParkOther = 13,
  OptDramRttJoint = 14,  // several of the above at once
  OptDramDrive = 15,

  // One half of a byte lane's driver or termination. The coarse ones move in steps of four.
  OptDriveOffsetLow = 16,
  OptDriveOffsetHigh = 17,
  OptDriveCoarseLow = 18,
  OptDriveCoarseHigh = 19,
  OptOdtOffsetLow = 20,
  OptOdtOffsetHigh = 21,

  // These two name a comp code, and set nothing.
  OptCtlDrive = 22,
  OptClkDrive = 23,

  // These two stand for a pair that is swept together.
  OptPairRxControl = 24,
  OptPairTxEqDrive = 25,

  OptCmdSlew = 26,
  OptCmdDrive = 29,
  OptCmdControl30 = 30,
  OptReapplyByte = 31,  // rewrites a byte lane from its copies
};
using enum OptSettingCode;

}  // namespace vey::mem
