/*
 * Encodes bytes to Base64 and decodes them back, and checks that the decoder refuses irregular
 * text.
 */
#include <gtest/gtest.h>

#include "base64.hpp"

namespace sysvane::host {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The RFC 4648 test vectors, both ways.
TEST(Base64, TheStandardVectorsRoundTrip) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(toBase64(bytes(plain)), encoded) << plain;
        EXPECT_EQ(fromBase64(encoded), bytes(plain)) << encoded;
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
    // n takes 0, 85, 170 and 255, which leave 0, 1, 2 and 0 bytes over after groups of three, so
    // each padding form occurs.
    for (std::size_t n = 0; n <= all.size(); n += 85) {
        std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<long>(n));
        EXPECT_EQ(fromBase64(toBase64(part)), part) << n;
    }
}

// Only canonical text is taken: anything another text could also mean is refused.
TEST(Base64, TextThatIsNotCanonicalIsRefused) {
    // "Zh==" differs from "Zg==" in bits that the single decoded byte does not use, so accepting
    // it would give "f" two spellings. The last entry states its length because its NUL would
    // otherwise end the view early.
    const std::string_view refused[] = {"Zg",       "Zg=",  "Zh==",   "Zm9=", "Zm8==", "Z===", "====",
                                        "Zg==Zg==", "Zm 9", "Zm9v\n", "Zm-_", "Zm=v",  "=m9v", {"Zm\0v", 4}};
    for (std::string_view text : refused) {
        EXPECT_EQ(fromBase64(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace sysvane::host
