// The DRAM terminations that are worth trying, from the weakest to the strongest.
#pragma once

#include <span>

#include "pei/memory_training/optimizer/settings.h"

namespace vey::mem {

inline constexpr u8 MaxCandidates = 50;

// Every combination of up to three settings' values. The first setting varies fastest.
class CandidateGrid {
 public:
  // `code` is one of the DRAM termination codes; OptDramRttJoint combines those that matter for the DIMM.
  CandidateGrid(const MemInitContext& context, u8 dimm, OptSettingCode code);

  u8 Count() const;
  bool HasThreeSettings() const { return settingCount_ == settings_.size(); }

  // Sends and stores one candidate.
  void Apply(MemInitContext& context, u8 channel, u8 index) const;

 private:
  struct Setting {
    OptSettingCode Code;
    std::span<const u8> Values;
  };

  void Add(OptSettingCode code, std::span<const u8> values) { settings_[settingCount_++] = {code, values}; }
  void AddJointSettings(const MemInitContext& context);
  std::span<const Setting> Settings() const { return std::span(settings_).first(settingCount_); }

  u8 dimm_;
  u8 settingCount_ = 0;
  std::array<Setting, 3> settings_{};
};

// What to sweep for a DIMM, in this order.
std::span<const OptSettingCode> TerminationSweeps(const MemInitContext& context, u8 dimm);

}  // namespace vey::mem
