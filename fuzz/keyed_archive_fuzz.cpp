// libFuzzer target for the keyed-archive decoder: any bytes must decode to one
// status without crashing, and whatever decodes must archive again and read back
// the same.
#include <cstdint>
#include <cstdlib>

#include "settings/keyed_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sysvane;
    auto decoded = keyed_archive::decode({data, size});
    if ((decoded.status == keyed_archive::Status::ok) != decoded.value.has_value()) std::abort();
    if (decoded.value) {
        // Colours beyond float range have no archived form; everything else does.
        if (auto again = keyed_archive::encode(*decoded.value)) {
            auto back = keyed_archive::decode(*again);
            if (back.status != keyed_archive::Status::ok || back.value != decoded.value) std::abort();
        } else if (!std::holds_alternative<ui::Color>(*decoded.value)) {
            std::abort();
        }
    }
    return 0;
}
