// The main of a test program that reaches the layer through its installed
// headers alone (in a shared build, the shared library's exports): the layer
// is started through NetworkCore, as a user's program starts it.

#include <drennic_network/core/network_core.h>

#include <gtest/gtest.h>

namespace {

class LayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { drennic::NetworkCore::GetInstance()->Startup(); }
    void TearDown() override { drennic::NetworkCore::GetInstance()->Cleanup(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new LayerEnvironment);
    return RUN_ALL_TESTS();
}
