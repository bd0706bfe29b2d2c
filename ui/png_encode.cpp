// PNG encoding of a bitmap through libpng, tuned for speed: widget pictures
// are mostly flat colour, which zlib's fastest level finds on unfiltered rows
// (a repeated pixel is a match four bytes back), so the file stays about as
// small as Cairo's writer makes it (default level, adaptive filters) while
// encoding about three times faster. Measured in bench/ui_render.cpp.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/render.hpp"

namespace ui {

namespace {

struct Sink {
    std::string* out;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

// Premultiplied native-endian ARGB words → straight RGBA bytes, as PNG stores
// them. Most pixels of a widget are opaque or clear; only edges divide.
void unpremultiplyRow(const std::uint32_t* in, unsigned char* out, int width) {
    static_assert(std::endian::native == std::endian::little, "the opaque path writes a word as R, G, B, A bytes");
    for (int x = 0; x < width; ++x, out += 4) {
        std::uint32_t p = in[x];
        std::uint32_t a = p >> 24;
        if (a == 255) {
            // Bytes R, G, B, A in memory: swap the red and blue bytes of the word.
            std::uint32_t v = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            std::memcpy(out, &v, 4);
            continue;
        }
        if (a == 0) {
            std::memset(out, 0, 4);
            continue;
        }
        out[0] = static_cast<unsigned char>((((p >> 16) & 0xFF) * 255 + a / 2) / a);
        out[1] = static_cast<unsigned char>((((p >> 8) & 0xFF) * 255 + a / 2) / a);
        out[2] = static_cast<unsigned char>(((p & 0xFF) * 255 + a / 2) / a);
        out[3] = static_cast<unsigned char>(a);
    }
}

// libpng reports errors by longjmp; nothing with a destructor lives in this
// frame, so the jump skips no clean-up. Returns false when libpng failed.
bool writeRows(png_structp png, png_infop info, const Bitmap& bitmap, unsigned char* row, Sink* sink) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, sink, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    const std::uint32_t* pixels = bitmap.pixels.data();
    for (int y = 0; y < bitmap.height; ++y) {
        unpremultiplyRow(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width), row,
                         bitmap.width);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string encodePng(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) throw std::invalid_argument("cannot encode an empty bitmap");
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
        throw std::invalid_argument("the bitmap's pixels do not match its size");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("PNG encoding failed: out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("PNG encoding failed: out of memory");
    }
    std::string out;
    // Flat pictures compress well: start from a quarter of the raw size.
    out.reserve(bitmap.pixels.size());
    std::vector<unsigned char> row(static_cast<std::size_t>(bitmap.width) * 4);
    Sink sink{&out};
    bool ok = writeRows(png, info, bitmap, row.data(), &sink);
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("PNG encoding failed");
    // Pictures are kept in caches: hold no spare capacity.
    out.shrink_to_fit();
    return out;
}

}  // namespace ui
