// The step budget: a file's steps are spent one by one from a 32-bit count
// refilled from the 64-bit budget, and exactly the budget's steps succeed,
// across a refill and after the budget is spent.
#include <gtest/gtest.h>

#include <memory>

#include "psimage/ps_machine.h"

namespace {

// Steps that succeed before the first refusal, up to `limit`.
int64_t stepsUntilRefused(PsMachine* machine, int64_t limit) {
  int64_t taken = 0;
  while (taken < limit && psStep(machine) == PS_OK) taken++;
  return taken;
}

TEST(StepBudget, ExactlyTheBudgetsStepsSucceed) {
  auto machine = std::make_unique<PsMachine>();
  for (int64_t budget : {int64_t(0), int64_t(1), int64_t(5), int64_t(1000)}) {
    SCOPED_TRACE(budget);
    machine->budget.stepsLeft = budget;
    machine->budget.stepsAtHand = 0;
    EXPECT_EQ(stepsUntilRefused(machine.get(), budget + 10), budget);
    EXPECT_EQ(psStep(machine.get()), PS_REFUSE) << "a spent budget stays spent";
  }
}

TEST(StepBudget, ABudgetBeyondOneBatchIsSpentWhole) {
  auto machine = std::make_unique<PsMachine>();
  machine->budget.stepsLeft = int64_t(PS_STEPS_AT_HAND) + 3;
  machine->budget.stepsAtHand = 0;
  ASSERT_EQ(psStep(machine.get()), PS_OK);
  EXPECT_EQ(machine->budget.stepsAtHand, PS_STEPS_AT_HAND - 1);
  machine->budget.stepsAtHand = 0;  // as if the rest of the batch were spent
  EXPECT_EQ(stepsUntilRefused(machine.get(), 10), 3);
}

}  // namespace
