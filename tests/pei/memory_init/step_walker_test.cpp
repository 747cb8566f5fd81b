/*
 * Runs RunMemInitSteps over small hand-made tables and reads from the recorded post codes which
 * rows ran, in which order and how often. The handlers either succeed, fail, or ask for a restart
 * after changing state, so that the tests can tell what a restart clears from what it keeps. A
 * last test checks how a CPU signature and stepping become a stepping code and a version.
 */
#include "pei/memory_init/flow/step_walker.h"

#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

using namespace StepFlags;
using testing::ElementsAre;

MemInitStatus Succeed(MemInitContext&) { return MemStatusSuccess; }
// Leaves one mark in the outputs and one in the register cache; the restart has to clear the first
// and keep the second.
MemInitStatus AskForRestart(MemInitContext& context) {
  context.Outputs.DataRate = 2400;
  (*context.RegisterCache->MarginLimits)[0].Limits[0] = 999;
  return MemStatusRestartPass;
}

TEST(StepWalker, RunsTheRowsOfTheBootModeAndThePass) {
  // The row without a handler is skipped and posts no code, which is why 3 appears in no
  // expectation. PostCodeFromRow yields 0xDD00 plus the row's index, here 0xDD05 for the sixth
  // row.
  constexpr MemInitStepEntry Table[] = {
      {Succeed, 1, MemStepSpdProcessing, Cold},
      {Succeed, 2, MemStepRestoreOutputs, Fast | S3},
      {nullptr, 3, MemStepMemoryMap, EveryBoot},
      {Succeed, 4, MemStepTxtAcmHook, Cold, LastPassOnly},
      {Succeed, 5, MemStepReceiveEnable, Cold},  // not enabled
      {Succeed, MemInitStepEntry::PostCodeFromRow, MemStepNormalMode, Cold | Fast},
  };
  const struct {
    MemInitBootMode Mode;
    TwoPassMode Passes;
    std::vector<u16> PostCodes;
  } cases[] = {
      {MemInitBootMode::Cold, TwoPassMode::Off, {1, 4, 0xDD05}},
      {MemInitBootMode::Fast, TwoPassMode::Off, {2, 0xDD05}},
      {MemInitBootMode::Cold, TwoPassMode::FirstOnly, {1, 0xDD05}},
      {MemInitBootMode::Cold, TwoPassMode::SecondOnly, {1, 4, 0xDD05}},
      {MemInitBootMode::Cold, TwoPassMode::Both, {1, 0xDD05, 1, 4, 0xDD05}},
      {MemInitBootMode::Warm, TwoPassMode::Off, {}},
  };
  for (const auto& [mode, passes, postCodes] : cases) {
    LoneContext context;
    context.Inputs.BootMode = mode;
    context.Config().TwoPassMode = passes;
    // A boot mode that matches no runnable row is a failure and not an empty success.
    EXPECT_EQ(RunMemInitSteps(context, Table), postCodes.empty() ? MemStatusFailure : MemStatusSuccess);
    EXPECT_EQ(context.PostCodes, postCodes);
  }
}

TEST(StepWalker, ThePlatformCanVetoAllButTheUncheckedSteps) {
  constexpr MemInitStepEntry Table[] = {{Succeed, 1, MemStepMcFinalize, Cold},
                                        {Succeed, 2, MemStepMrShadowRegisters, Cold}};
  // A veto on step 62 removes the first row and the walk goes on with the second. A veto on 75
  // removes nothing.
  for (const auto& [vetoed, postCodes] : {std::pair<u32, std::vector<u16>>{62, {2}}, {75, {1, 2}}}) {
    LoneContext context;
    context.VetoedStep = vetoed;
    RunMemInitSteps(context, Table);
    EXPECT_EQ(context.PostCodes, postCodes);
  }
}

TEST(StepWalker, AFailureOrAHungTestEngineEndsBothPasses) {
  const std::pair<MemInitStatus (*)(MemInitContext&), MemInitStatus> cases[] = {
      {[](MemInitContext&) { return MemStatusNarrowEye; }, MemStatusNarrowEye},
      {[](MemInitContext& context) { return context.Outputs.TestEngineTimedOut = true, MemStatusSuccess; },
       MemStatusTimeout},
  };
  for (const auto& [handler, status] : cases) {
    LoneContext context;
    context.Config().TwoPassMode = TwoPassMode::Both;
    // The second row must not run after the first one fails, nor may the second pass begin, so a
    // single post code is left. The time-out case returns success, which shows that the walker
    // looks at the flag itself.
    const MemInitStepEntry table[] = {{handler, 1, MemStepMemoryMap, Cold}, {Succeed, 2, MemStepNormalMode, Cold}};
    EXPECT_EQ(RunMemInitSteps(context, table), status);
    EXPECT_THAT(context.PostCodes, ElementsAre(1));
  }
}

TEST(StepWalker, ARestartClearsTheOutputsButKeepsTheRaisedLimits) {
  const auto checkState = [](MemInitContext& context) {
    EXPECT_TRUE(context.Outputs.Restarted);
    EXPECT_EQ(context.Outputs.DataRate, 0);
    EXPECT_EQ((*context.RegisterCache->MarginLimits)[0].Limits[0], 999);
    return MemStatusSuccess;
  };
  // The final 1 on the restarting row keeps it from running again after the restart, hence the
  // codes 1, 2, 1, 3. Without it the row would ask again, as in the next test.
  const MemInitStepEntry table[] = {{Succeed, 1, MemStepMemoryMap, Cold},
                                    {AskForRestart, 2, MemStepSaveData, Cold, BothPasses, 1},
                                    {checkState, 3, MemStepNormalMode, Cold}};
  LoneContext context;
  EXPECT_EQ(RunMemInitSteps(context, table), MemStatusSuccess);
  EXPECT_THAT(context.PostCodes, ElementsAre(1, 2, 1, 3));
}

TEST(StepWalker, ASecondRestartIsAFailure) {
  constexpr MemInitStepEntry Table[] = {{AskForRestart, 1, MemStepSaveData, Cold}};
  LoneContext context;
  // The request is granted once; the second one is handed to the caller as the result.
  EXPECT_EQ(RunMemInitSteps(context, Table), MemStatusRestartPass);
  EXPECT_THAT(context.PostCodes, ElementsAre(1, 1));
}

TEST(Processor, SteppingCodeAndGeneration) {
  // The columns are signature, stepping, expected code and generation, where 2 stands for a
  // signature that is refused. Such a CPU keeps code 0 and still gets the newer version.
  const std::array<u32, 4> cases[] = {{0x406E0, 0, 3, 0},   {0x406E0, 2, 2, 0},  {0x406E0, 5, 10, 1},
                                      {0x506E0, 0, 0, 0},   {0x506E0, 9, 12, 1}, {0x806E0, 9, 9, 1},
                                      {0x906E0, 11, 12, 1}, {0x306C0, 3, 0, 2}};
  for (const auto& [signature, stepping, code, generation] : cases) {
    LoneContext context;
    EXPECT_EQ(IsError(DecodeCpuStepping(context, signature, stepping)), generation == 2);
    EXPECT_EQ(context.Inputs.CpuSteppingCode, code);
    EXPECT_EQ(GetMemInitVersion(context), (generation == 0 ? MemInitVersion{2, 0, 0, 6} : MemInitVersion{2, 6, 0, 0}));
  }
}

}  // namespace
}  // namespace vey::mem
