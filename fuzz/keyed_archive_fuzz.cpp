// libFuzzer target for the keyed-archive decoder: any bytes must decode to one
// status without crashing, and whatever decodes must archive again and read back
// the same. Inputs starting with 'D', 'S' or 'W' also drive a generated archive
// that is deep, shared or wide, so the shape limits are fuzzed around their edges
// without needing megabyte inputs.
#include <cstdint>
#include <cstdlib>

#include "fuzz/plist_builder.hpp"
#include "settings/keyed_archive.hpp"

namespace {

void roundTrip(std::span<const std::uint8_t> bytes) {
    using namespace sysvane;
    auto decoded = keyed_archive::decode(bytes);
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
}

std::uint32_t number(const std::uint8_t* data, std::size_t size, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 3 && i < size; ++i) v = (v << 8) | data[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sysvane::testing;
    roundTrip({data, size});
    if (size >= 2) {
        switch (data[0]) {
            case 'D': roundTrip(nestedArchive(number(data, size, 1) % 4096)); break;
            case 'S': roundTrip(sharedArchive(1 + data[1] % 24, 2 + (size > 2 ? data[2] % 14 : 0))); break;
            case 'W': roundTrip(wideArchive(number(data, size, 1) % 300000)); break;
            default: break;
        }
    }
    return 0;
}
