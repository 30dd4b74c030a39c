/*
 * Checks both forms of VERIFY, choosing the tests by the same build switch that chooses the macro.
 */
#include "platform/base/verify.h"

#include <gtest/gtest.h>

namespace {

#if VELMO_VERIFY_ON
TEST(VerifyTest, FailedCheckNamesConditionAndPlaceThenAborts) {
    const int count = 2;
    // The pattern is matched against the child process's stderr, where Warn writes.
    EXPECT_DEATH(VERIFY(count == 3), "verify_test.cpp:[0-9]+: check failed: count == 3");
}

TEST(VerifyTest, HeldCheckEvaluatesConditionOnceAndGoesOn) {
    int evaluated = 0;
    VERIFY(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
}
#else
TEST(VerifyTest, OffBuildDoesNotEvaluateCondition) {
    int evaluated = 0;
    // The condition stands inside sizeof, so the increment never runs.
    VERIFY(++evaluated == 1);
    EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
