// Headphones are told by the sound cards' jack controls; other jacks and controls are not headphones.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/sound_jacks.hpp"

namespace sysvane::platform {
namespace {

// Both parts of the name matter: "Line Out Jack" ends in "Jack" but names no headphones, while
// "Headphone Playback Switch" names them but is no jack, and both are refused.
TEST(SoundJacks, OnlyHeadphoneJackControlsCount) {
    struct Case {
        const char* name;
        bool headphones;
    };
    for (const Case& c : {Case{"Headphone Jack", true}, Case{"Front Headphone Jack", true},
                          Case{"Headphone Mic Jack", true}, Case{"Line Out Jack", false}, Case{"Mic Jack", false},
                          Case{"Headphone Playback Switch", false}, Case{"Headphone Playback Volume", false},
                          Case{"HDMI/DP,pcm=3 Jack", false}, Case{"Jack", false}, Case{"", false}})
        EXPECT_EQ(isHeadphoneJackControl(c.name), c.headphones) << c.name;
}

// nullopt stands for "cannot tell", which a caller must keep apart from false. A machine with
// /dev/snd is skipped because its answer would depend on its hardware.
TEST(SoundJacks, NoSoundCardCannotTell) {
    std::error_code error;
    if (std::filesystem::exists("/dev/snd", error)) GTEST_SKIP() << "this machine has sound cards";
    EXPECT_EQ(headphoneJacks(), std::nullopt);
}

}  // namespace
}  // namespace sysvane::platform
