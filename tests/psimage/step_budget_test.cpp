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

// Spending many steps at once takes exactly that many, across a refill
// of the 32-bit count, and refuses when the budget holds fewer.
TEST(StepBudget, SpendingManyStepsTakesExactlyThatMany) {
  auto machine = std::make_unique<PsMachine>();
  struct {
    int64_t budget;
    int32_t atHand;  // steps already taken into the 32-bit count
    int32_t spent;
    bool refused;
  } cases[] = {
      {1000, 0, 0, false},   {1000, 0, 999, false}, {1000, 0, 1000, false}, {1000, 0, 1001, true},
      {1000, 10, 500, false}, {1000, 10, 1010, false}, {1000, 10, 1011, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.budget << " + " << row.atHand << " at hand, " << row.spent << " spent");
    machine->budget.stepsLeft = row.budget;
    machine->budget.stepsAtHand = row.atHand;
    int64_t total = row.budget + row.atHand;
    EXPECT_EQ(psSpendSteps(machine.get(), row.spent), row.refused ? PS_REFUSE : PS_OK);
    if (!row.refused) {
      EXPECT_EQ(stepsUntilRefused(machine.get(), total + 10), total - row.spent);
    }
  }
  machine->budget.stepsLeft = int64_t(PS_STEPS_AT_HAND) + 5;
  machine->budget.stepsAtHand = 3;
  EXPECT_EQ(psSpendSteps(machine.get(), PS_STEPS_AT_HAND), PS_OK);
  EXPECT_EQ(stepsUntilRefused(machine.get(), 100), 8);
}

}  // namespace
