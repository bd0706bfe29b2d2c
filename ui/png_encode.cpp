// PNG encoding of a bitmap: straight RGBA rows compressed by libdeflate into one zlib stream.
// Nobody waits on it (the dashboard fetches SVG), so it is the ordinary encoder, not a fast one;
// bench/ui_render.cpp measures it beside Cairo's writer, and the tests read the files back.
#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ui/render.hpp"

namespace ui {

namespace {

// Premultiplied native-endian ARGB words → straight RGBA bytes, as PNG stores
// them. Most pixels of a widget are opaque or clear; only edges divide.
void unpremultiplyRow(const std::uint32_t* in, unsigned char* out, int width) {
    for (int x = 0; x < width; ++x, out += 4) {
        const std::uint32_t p = in[x];
        const std::uint32_t a = p >> 24;
        if (a == 0) {
            std::memset(out, 0, 4);
            continue;
        }
        const std::uint32_t channels[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
        out[3] = static_cast<unsigned char>(a);
        if (a == 255) {  // no division for the opaque pixels, nearly all of them
            for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>(channels[i]);
            continue;
        }
        for (int i = 0; i < 3; ++i) out[i] = static_cast<unsigned char>((channels[i] * 255 + a / 2) / a);
    }
}

// Every row goes with filter 0 (none). Measured on the benchmark's medium widget at 3x, it gives
// the smallest file: 38.6 kB against 45.4 kB with the filter of least absolute sum chosen per row
// and 47.2 kB to 48.7 kB with Sub, Up or Paeth throughout. A widget is flat colour and sharp edges,
// which deflate's matches take whole; a filter turns each edge into bytes that match nothing.
//
// Deflate's level 6, zlib's default: on the same picture level 1 writes 41.0 kB in about the same
// time, and level 9 37.9 kB in twice the time.
constexpr int kLevel = 6;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The rows, each behind its filter byte, as a zlib stream. Both buffers are left uninitialised:
// each is written before it is read, and zeroing them took a quarter of the encoding's time.
std::string imageData(const Bitmap& bitmap) {
    const std::size_t width = static_cast<std::size_t>(bitmap.width);
    const std::size_t height = static_cast<std::size_t>(bitmap.height);
    const std::size_t rowBytes = width * 4 + 1;
    const std::size_t rawSize = rowBytes * height;
    const auto raw = std::make_unique_for_overwrite<unsigned char[]>(rawSize);
    for (std::size_t y = 0; y < height; ++y) {
        unsigned char* row = raw.get() + y * rowBytes;
        row[0] = 0;  // the row's filter
        unpremultiplyRow(bitmap.pixels.data() + y * width, row + 1, bitmap.width);
    }
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(kLevel));
    if (!compressor) throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
    const auto zlib = std::make_unique_for_overwrite<char[]>(bound);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), raw.get(), rawSize, zlib.get(), bound);
    if (size == 0) throw std::runtime_error("PNG encoding failed: the image data did not compress");
    return std::string(zlib.get(), size);
}

// ---- PNG chunks

void putBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void putChunk(std::string& out, const char type[4], std::string_view data) {
    if (data.size() > 0x7FFFFFFF) throw std::runtime_error("PNG encoding failed: the image data is too large");
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t crcFrom = out.size();
    out.append(type, 4);
    out.append(data);
    putBigEndian(out, libdeflate_crc32(0, out.data() + crcFrom, data.size() + 4));
}

}  // namespace

std::string encodePng(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) throw std::invalid_argument("cannot encode an empty bitmap");
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
        throw std::invalid_argument("the bitmap's pixels do not match its size");
    if (bitmap.width > (1 << 28) || bitmap.height > 0x7FFFFFFF)
        throw std::invalid_argument("the bitmap is too large for a PNG");

    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(bitmap.width));
    putBigEndian(header, static_cast<std::uint32_t>(bitmap.height));
    // 8 bits per channel, RGBA, deflate, a filter byte per row, not interlaced.
    header += std::string_view("\x08\x06\x00\x00\x00", 5);
    const std::string data = imageData(bitmap);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    out.reserve(8 + 3 * 12 + header.size() + data.size());  // pictures are kept in caches: no spare capacity
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", data);
    putChunk(out, "IEND", {});
    return out;
}

}  // namespace ui
