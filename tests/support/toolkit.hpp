// One view toolkit per test binary, reading the build's copy of the resources.
#pragma once

#include <filesystem>

#include "ui/render.hpp"

namespace ui::testing {

inline Toolkit& toolkit() {
    static Toolkit t{std::filesystem::path(SYSVANE_RESOURCE_DIR)};
    return t;
}

}  // namespace ui::testing
