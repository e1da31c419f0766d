#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "core/platform.h"

namespace {

// The real game starts SDL's timer with the rest; under the virtual clock of
// the headless runner the timer is never read and is left out.
TEST(PlatformStartup, OnlyTheRealClockStartsSdlsTimer) {
    const uint32_t all = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
    // A fresh process, so no earlier test's virtual clock is in force.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(Host_HasVirtualClock() || Host_SDLInitFlags() != all ? 1 : 0),
                ::testing::ExitedWithCode(0), "");

    Host_UseVirtualClock(1000);
    EXPECT_EQ(Host_SDLInitFlags(), all & ~(uint32_t)SDL_INIT_TIMER);
}

}  // namespace
