#include "scenario/trigger.h"

#include <gtest/gtest.h>

TEST(TriggerLayout, RecordIs2400Bytes) { EXPECT_EQ(sizeof(shrinko2::TriggerRecord), 2400u); }
