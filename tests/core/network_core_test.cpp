#include "core/network_core.h"

#include "support/output_capture.h"

#include <gtest/gtest.h>

TEST(NetworkCore, GetInstanceReturnsTheSameObject) {
    EXPECT_EQ(NetworkCore::GetInstance(), NetworkCore::GetInstance());
}
