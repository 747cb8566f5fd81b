// The mode registers of the three DRAM technologies, as JEDEC lays them out.
#pragma once

#include "base/field.h"

namespace vey::mem {

// --- DDR3 and DDR4 agree on these

struct DdrMr0 {
  static constexpr u8 Number = 0;
  static constexpr Bit<2> ClExtra{};  // the high bit of the code on DDR3, the low bit on DDR4
  static constexpr Field<6, 4> Cl{};
  static constexpr Bit<8> DllReset{};
  static constexpr Field<11, 9> WriteRecovery{};
};

struct DdrMr1 {
  static constexpr u8 Number = 1;
  static constexpr Bit<7> WriteLeveling{};
  static constexpr Bit<12> OutputsOff{};
};

struct DdrMr2 {
  static constexpr u8 Number = 2;
  static constexpr Field<5, 3> Cwl{};
};

struct DdrMr3 {
  static constexpr u8 Number = 3;
  static constexpr Bit<2> Mpr{};
};

// --- DDR3

struct Ddr3Mr0 : DdrMr0 {
  static constexpr Bit<12> PowerDownWithDllOn{};
};

struct Ddr3Mr1 : DdrMr1 {
  static constexpr Bit<1> Drive34Ohms{};
  static constexpr Bit<2> RttNom0{};
  static constexpr Bit<6> RttNom1{};
  static constexpr Bit<9> RttNom2{};
};

struct Ddr3Mr2 : DdrMr2 {
  static constexpr Bit<6> AutoSelfRefresh{};
  static constexpr Bit<7> ExtendedTemperature{};
  static constexpr Field<10, 9> RttWr{};
};

// --- DDR4

struct Ddr4Mr1 : DdrMr1 {
  static constexpr Bit<0> DllEnable{};
  static constexpr Field<2, 1> Drive{};
  static constexpr Field<10, 8> RttNom{};
};

struct Ddr4Mr2 : DdrMr2 {
  static constexpr Field<7, 6> SelfRefreshMode{};
  static constexpr u8 AutoSelfRefresh = 3;
  static constexpr Field<11, 9> RttWr{};
};

struct Ddr4Mr3 : DdrMr3 {
  static constexpr Field<10, 9> WriteCommandLatency{};
};

struct Ddr4Mr4 {
  static constexpr u8 Number = 4;
  static constexpr Bit<3> TemperatureControlledRefresh{};
  static constexpr Bit<10> ReadPreambleTraining{};
};

struct Ddr4Mr5 {
  static constexpr u8 Number = 5;
  static constexpr Bit<5> OdtBufferOffInPowerDown{};
  static constexpr Field<8, 6> RttPark{};
};

struct Ddr4Mr6 {
  static constexpr u8 Number = 6;
  static constexpr Field<6, 0> VrefDq{};  // bit 6 selects range 2
  static constexpr Bit<7> VrefDqTraining{};
  static constexpr Field<12, 10> TccdL{};
};

// --- LPDDR3

struct LpddrMr0 {
  static constexpr u8 Number = 0;
  static constexpr Bit<6> SetBSupported{};
};

struct LpddrMr1 {
  static constexpr u8 Number = 1;
};

struct LpddrMr2 {
  static constexpr u8 Number = 2;
  static constexpr Field<3, 0> Latencies{};
  static constexpr Bit<4> LongWriteRecovery{};
  static constexpr Bit<6> SetB{};
  static constexpr Bit<7> WriteLeveling{};
};

struct LpddrMr3 {
  static constexpr u8 Number = 3;
  static constexpr Field<3, 0> Drive{};
};

struct LpddrMr11 {
  static constexpr u8 Number = 11;
  static constexpr Field<1, 0> Odt{};
  static constexpr Bit<2> OdtInPowerDown{};
};

}  // namespace vey::mem
