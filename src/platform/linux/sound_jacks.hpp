// Whether headphones are plugged in, from the sound cards' jack controls: the kernel's audio
// drivers publish a boolean control per jack ("Headphone Jack", "Front Headphone Jack") that the
// user's session may read through /dev/snd/controlC*. No such control, or none readable, means
// the machine cannot tell.
#pragma once

#include <optional>
#include <string_view>

namespace sysvane::platform {

// A jack control that says whether headphones are in ("Headphone Jack", "Front Headphone Jack",
// "Headphone Mic Jack"); a line-out or microphone jack alone is not headphones.
bool isHeadphoneJackControl(std::string_view name);

// True when any readable headphone jack reports a plug, false when every one reports none,
// nothing when no sound card offers one.
std::optional<bool> headphoneJacks();

}  // namespace sysvane::platform
