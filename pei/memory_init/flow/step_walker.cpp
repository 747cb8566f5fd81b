#include "pei/memory_init/flow/step_walker.h"

namespace vey::mem {
namespace {

constexpr u8 MaxRestarts = 1;

bool ShouldRun(MemInitContext& context, const MemInitStepEntry& step) {
  if (step.Handler == nullptr || context.Inputs.RestartCount >= step.RestartLimit) return false;
  if (!HasBit(step.BootModes, std::to_underlying(context.Inputs.BootMode))) return false;
  if (context.Config().TwoPassMode != TwoPassMode::Off && !HasBit(step.Passes, context.RegisterCache->Pass))
    return false;
  return step.StepId >= FirstUncheckedStep || !CheckStepSkip(context, step.StepId);
}

class StepWalker {
 public:
  StepWalker(MemInitContext& context, std::span<const MemInitStepEntry> table) : context_(context), table_(table) {}

  // The limits outlive a restart: the margin check raises them for the second try.
  MemInitStatus RunPass(u32 pass) {
    limits_ = MarginLimitTable;
    context_.Inputs.RestartCount = 0;
    for (;;) {
      context_.RegisterCache->Pass = pass;
      const MemInitStatus status = RunRows();
      if (status != MemStatusRestartPass) return status;

      ClearOutputs(context_);
      context_.Outputs.Restarted = true;
      if (++context_.Inputs.RestartCount > MaxRestarts) return status;
    }
  }

  bool AnyStepRan() const { return anyStepRan_; }

 private:
  MemInitStatus RunRows() {
    context_.Outputs.MemInitVersion = GetMemInitVersion(context_);
    context_.RegisterCache->MarginLimits = &limits_;
    for (usize row : Indexes(table_.size())) {
      const MemInitStepEntry& step = table_[row];
      if (!ShouldRun(context_, step)) continue;

      anyStepRan_ = true;
      const bool numbered = step.PostCode == MemInitStepEntry::PostCodeFromRow;
      context_.Host().HostPostCode(&context_, numbered ? MemInitPostCodeBase + row : step.PostCode);
      const MemInitStatus status = step.Handler(context_);
      // To a sweep a hung test engine looks like a closed eye; only the step as a whole can report it.
      if (context_.Outputs.TestEngineTimedOut) return MemStatusTimeout;
      RETURN_IF_ERROR(status);
    }
    return MemStatusSuccess;
  }

  MemInitContext& context_;
  std::span<const MemInitStepEntry> table_;
  MarginLimits limits_{};
  bool anyStepRan_ = false;
};

}  // namespace

MemInitStatus RunMemInitSteps(MemInitContext& context, std::span<const MemInitStepEntry> table) {
  const TwoPassMode mode = context.Config().TwoPassMode;
  const bool lastPassOnly = mode == TwoPassMode::Off || mode == TwoPassMode::SecondOnly;
  StepWalker walker(context, table);

  MemInitStatus status = walker.RunPass(lastPassOnly ? 1 : 0);
  if (mode == TwoPassMode::Both && !IsError(status)) {
    ClearOutputs(context);
    status = walker.RunPass(1);
  }
  context.RegisterCache->MarginLimits = nullptr;
  return walker.AnyStepRan() ? status : MemStatusFailure;
}

}  // namespace vey::mem
