#include <gtest/gtest.h>

#include "settings/logga.hpp"

int main(int argc, char** argv) {
    // The test runner's main thread plays the main actor's thread.
    sysvane::markMainThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
