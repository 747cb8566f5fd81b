/*
 * Maps a POST code to a readable step name in two stages, first by the exact code and then by its
 * high byte. Every code gets some name, because one that neither table knows reads as "fatal
 * error". Callers therefore need no check for an empty result, and StepPrinter can use an empty
 * string for "no step yet".
 */
#include "sim/boardsim/step_names.h"

#include <map>

namespace sim {

std::string StepName(u16 postCode) {
  // Order does not matter here, since the map sorts by code. Names should differ from one another:
  // StepPrinter joins neighbouring codes of the same name into one step. It also pads names to 44
  // characters, and a longer one would push its time out of the column.
  static const std::map<u16, const char*> Steps = {
      {0xDD00, "memory init"},
      {0xDD1B, "fast boot check"},
      {0xDD1C, "restore outputs"},
      {0xDD1E, "mailbox DDR settings"},
      {0xDD20, "SPD processing"},
      {0xDD21, "reserved range sizes"},
      {0xDD22, "capability check"},
      {0xDD23, "DDR IO setup"},
      {0xDD24, "memory map"},
      {0xDD26, "JEDEC init"},
      {0xDD27, "DDR4 Rtt_WR byte setting"},
      {0xDD29, "sense amp offset"},
      {0xDD4C, "read Vref sweep MPR"},
      {0xDD28, "early command training"},
      {0xDD25, "LPDDR3 mode register init"},
      {0xDD2B, "receive enable"},
      {0xDD2A, "read MPR training"},
      {0xDD2D, "LPDDR3 write latency set B"},
      {0xDD2C, "write leveling"},
      {0xDD31, "write Vref sweep"},
      {0xDD11, "transmit equalization and drive guarded"},
      {0xDD2E, "write timing centering 1-D"},
      {0xDD4B, "write Vref centering 1-D"},
      {0xDD34, "read Vref sweep"},
      {0xDD2F, "read timing centering 1-D"},
      {0xDD3A, "command Vref"},
      {0xDD3D, "command rate"},
      {0xDD3E, "late command training"},
      {0xDD4F, "command drive optimization"},
      {0xDD4E, "command slew optimization"},
      {0xDD53, "command PI normalize"},
      {0xDD49, "IO power report"},
      {0xDD46, "DRAM drive strength"},
      {0xDD30, "DRAM termination"},
      {0xDD32, "transmit equalization and drive"},
      {0xDD35, "receive comp offset"},
      {0xDD45, "write drive offset"},
      {0xDD36, "receive equalization"},
      {0xDD37, "receive byte settings"},
      {0xDD41, "comp balance"},
      {0xDD4D, "DIMM quirk"},
      {0xDD3F, "round trip optimization"},
      {0xDD40, "turnaround optimization"},
      {0xDD3B, "write Vref centering 3-point"},
      {0xDD3C, "per bit deskew"},
      {0xDD38, "write timing centering 2-D"},
      {0xDD39, "read timing centering 2-D"},
      {0xDD47, "receive enable recenter"},
      {0xDD58, "margin check"},
      {0xDD44, "rank margin report"},
      {0xDD48, "mode register shadow registers"},
      {0xDD51, "activate count mitigation"},
      {0xDD50, "controller finalize"},
      {0xDD42, "save data"},
      {0xDD43, "restore controller registers"},
      {0xDD70, "resume channel restore"},
      {0xDD71, "power state restore"},
      {0xDD5B, "memory test"},
      {0xDD5C, "memory clear"},
      {0xDD61, "DIMM power limits"},
      {0xDD5A, "dual pass transition"},
      {0xDD60, "TXT ACM hook"},
      {0xDD5D, "normal mode"},
      {0xDDDC, "memory clear failed"},
      {0xDDFE, "no usable DIMM"},
      {0x00D5, "low memory test failed"},
      {0x0055, "memory installed"},
  };
  // Keyed by the high byte alone, for codes whose low byte varies: 0x0A12 and 0x0A34 are both
  // "system agent".
  static const std::map<u8, const char*> Areas = {{0x0A, "system agent"},
                                                  {0x0B, "PCH"},
                                                  {0x0C, "CPU"},
                                                  {0x0E, "ME"},
                                                  {0xA0, "ACM launch to clean secrets"},
                                                  {0xA7, "ACM launch for its check"}};

  // The exact match has to win, so that a listed code keeps its own name even if its high byte is
  // added to the areas.
  if (const auto step = Steps.find(postCode); step != Steps.end()) return step->second;
  const auto area = Areas.find(postCode >> 8);
  // A failed step shows its code with bit 7 set, which is mostly not listed: 0xDDA0 has no step,
  // and 0xDD is no area, so it ends here. 0xDDDC and 0xDDFE are listed and keep their own names.
  return area != Areas.end() ? area->second : "fatal error";
}

}  // namespace sim
