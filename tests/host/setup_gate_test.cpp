/*
 * Requests given to a SetupGate before open() are held and then run by open() in arrival order;
 * later ones run at once.
 */
#include "host/setup_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace brimla::host {
namespace {

TEST(SetupGate, HoldsRequestsUntilOpenThenAnswersThemInOrder) {
  SetupGate gate;
  std::vector<int> handled;
  for (int i = 1; i <= 3; ++i) gate.run_or_hold([&handled, i] { handled.push_back(i); });
  EXPECT_TRUE(handled.empty());
  gate.open();
  EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
  gate.run_or_hold([&handled] { handled.push_back(4); });
  EXPECT_EQ(handled, (std::vector<int>{1, 2, 3, 4}));
}

TEST(SetupGate, ARequestHandledAtOpeningThatPostsAnotherIsAnsweredAtOnce) {
  SetupGate gate;
  std::vector<int> handled;
  gate.run_or_hold([&] {
    handled.push_back(1);
    // Arrives while open() is still running held requests, and must have run by the time open()
    // returns.
    gate.run_or_hold([&] { handled.push_back(2); });
  });
  gate.open();
  EXPECT_EQ(handled, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace brimla::host
