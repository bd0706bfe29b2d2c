#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/log.hpp"

int main(int argc, char** argv) {
    // The test runner's main thread plays the main actor's thread.
    sysvane::markMainThread();
    // Binaries the tests start inherit the leak checker's view of fontconfig.
    setenv("LSAN_OPTIONS", "suppressions=" SYSVANE_LSAN_SUPPRESSIONS, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
