#include "base64.hpp"

#include <glib.h>

#include <memory>

namespace sysvane::host {

namespace {
struct GFree {
    void operator()(void* p) const { g_free(p); }
};
}  // namespace

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<gchar, GFree> text(g_base64_encode(bytes.data(), bytes.size()));
    return text ? std::string(text.get()) : std::string();
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // GLib's decoder skips characters outside the alphabet and ignores stray
    // bits, so two texts could mean the same bytes. Only the canonical text is
    // taken: the one that encoding the decoded bytes gives back.
    std::string terminated(text);
    gsize length = 0;
    std::unique_ptr<guchar, GFree> raw(g_base64_decode(terminated.c_str(), &length));
    std::vector<std::uint8_t> out(raw.get(), raw.get() + length);
    if (toBase64(out) != text) return std::nullopt;
    return out;
}

}  // namespace sysvane::host
