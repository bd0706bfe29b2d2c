// PNG encoding of a bitmap, tuned for widget pictures.
//
// A widget is mostly flat colour: runs of one pixel, and rows that repeat the
// row above. A general deflate compressor spends most of its time hashing every
// byte of such runs; this encoder finds them directly, comparing whole pixels,
// and writes the zlib stream itself:
// - rows are unfiltered (filter type 0);
// - a run of the pixel to the left becomes a match at distance 4, a stretch
//   equal to the row above a match at distance one row; everything else is
//   literal bytes;
// - one deflate block with Huffman codes made for this picture.
// That is several times faster than zlib or libdeflate at their fastest levels
// on these pictures, at a smaller size. libdeflate gives the checksums (CRC-32,
// Adler-32). Measured in bench/ui_render.cpp; a test reads the files back.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/render.hpp"

namespace ui {

namespace {

// ---- Deflate's alphabets (RFC 1951, 3.2.5)
// ------------------------------------

constexpr int kEndOfBlock = 256;
constexpr int kLiteralLengthSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr int kMinMatch = 3, kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;

constexpr std::array<int, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase{1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                            33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                            1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code-length code's lengths are sent.
constexpr std::array<int, kCodeLengthSymbols> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length code (0-based, symbol minus 257) of every match length.
constexpr std::array<unsigned char, kMaxMatch + 1> kLengthCode = [] {
    std::array<unsigned char, kMaxMatch + 1> table{};
    for (int code = 0; code < 29; ++code)
        for (int len = kLengthBase[code]; len <= kMaxMatch && (code == 28 || len < kLengthBase[code + 1]); ++len)
            table[len] = static_cast<unsigned char>(code);
    return table;
}();

int distanceCode(std::size_t distance) {
    int code = 0;
    while (code + 1 < kDistanceSymbols && static_cast<std::size_t>(kDistanceBase[code + 1]) <= distance) ++code;
    return code;
}

// ---- Huffman codes
// --------------------------------------------------------------

// Code lengths for the given symbol frequencies, none longer than maxBits: a
// Huffman tree, its deepest leaves then moved up in pairs (the limiting step of
// JPEG's Annex K.3, which keeps the code complete). An alphabet with fewer than
// two used symbols still gets two codes of one bit, which every decoder
// accepts.
std::vector<unsigned char> codeLengths(const std::vector<std::uint32_t>& freq, int maxBits) {
    const int n = static_cast<int>(freq.size());
    std::vector<unsigned char> lengths(freq.size(), 0);
    std::vector<int> used;
    for (int s = 0; s < n; ++s)
        if (freq[s]) used.push_back(s);
    if (used.size() < 2) {
        int first = used.empty() ? 0 : used[0];
        lengths[static_cast<std::size_t>(first)] = 1;
        lengths[first == 0 ? 1u : 0u] = 1;
        return lengths;
    }
    const int m = static_cast<int>(used.size());
    // Nodes 0..m-1 are the leaves, the rest the merged pairs.
    std::vector<int> parent(static_cast<std::size_t>(2 * m - 1), -1);
    using Item = std::pair<std::uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (int i = 0; i < m; ++i) queue.emplace(freq[static_cast<std::size_t>(used[static_cast<std::size_t>(i)])], i);
    for (int next = m; queue.size() > 1; ++next) {
        Item a = queue.top();
        queue.pop();
        Item b = queue.top();
        queue.pop();
        parent[static_cast<std::size_t>(a.second)] = parent[static_cast<std::size_t>(b.second)] = next;
        queue.emplace(a.first + b.first, next);
    }
    std::vector<int> depth(static_cast<std::size_t>(2 * m - 1), 0);
    for (int i = 2 * m - 3; i >= 0; --i)
        depth[static_cast<std::size_t>(i)] = depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])] + 1;
    std::vector<int> count(static_cast<std::size_t>(std::max(m, maxBits) + 1), 0);
    int deepest = 0;
    for (int i = 0; i < m; ++i) {
        ++count[static_cast<std::size_t>(depth[static_cast<std::size_t>(i)])];
        deepest = std::max(deepest, depth[static_cast<std::size_t>(i)]);
    }
    for (int i = deepest; i > maxBits; --i) {
        while (count[static_cast<std::size_t>(i)] > 0) {
            int j = i - 2;
            while (count[static_cast<std::size_t>(j)] == 0) --j;
            count[static_cast<std::size_t>(i)] -= 2;
            count[static_cast<std::size_t>(i - 1)] += 1;
            count[static_cast<std::size_t>(j + 1)] += 2;
            count[static_cast<std::size_t>(j)] -= 1;
        }
    }
    // The shortest codes to the most frequent symbols.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) {
        return freq[static_cast<std::size_t>(a)] > freq[static_cast<std::size_t>(b)];
    });
    std::size_t at = 0;
    for (int bits = 1; bits <= maxBits; ++bits)
        for (int k = 0; k < count[static_cast<std::size_t>(bits)]; ++k)
            lengths[static_cast<std::size_t>(used[at++])] = static_cast<unsigned char>(bits);
    return lengths;
}

struct Code {
    std::uint16_t bits = 0;  // bit-reversed: deflate sends Huffman codes from their top bit
    unsigned char length = 0;
};

// The canonical codes of the lengths (RFC 1951, 3.2.2).
std::vector<Code> canonicalCodes(const std::vector<unsigned char>& lengths) {
    std::array<int, kMaxCodeBits + 2> count{};
    for (unsigned char l : lengths) ++count[l];
    count[0] = 0;
    std::array<int, kMaxCodeBits + 2> next{};
    int code = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + count[static_cast<std::size_t>(bits - 1)]) << 1;
        next[static_cast<std::size_t>(bits)] = code;
    }
    std::vector<Code> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        int len = lengths[s];
        if (!len) continue;
        int value = next[static_cast<std::size_t>(len)]++;
        int reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((value >> b) & 1) << (len - 1 - b);
        codes[s] = {static_cast<std::uint16_t>(reversed), static_cast<unsigned char>(len)};
    }
    return codes;
}

// Bits, least significant first, as deflate packs them.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void put(std::uint32_t bits, int count) {
        acc_ |= static_cast<std::uint64_t>(bits) << used_;
        used_ += count;
        if (used_ >= 32) {
            char word[4] = {static_cast<char>(acc_), static_cast<char>(acc_ >> 8), static_cast<char>(acc_ >> 16),
                            static_cast<char>(acc_ >> 24)};
            out_.append(word, 4);
            acc_ >>= 32;
            used_ -= 32;
        }
    }
    void put(const Code& c) { put(c.bits, c.length); }
    // Pads the last byte with zeros.
    void flush() {
        for (; used_ > 0; used_ -= 8, acc_ >>= 8) out_.push_back(static_cast<char>(acc_));
        used_ = 0;
        acc_ = 0;
    }

private:
    std::string& out_;
    std::uint64_t acc_ = 0;
    int used_ = 0;
};

// ---- Pixels
// ------------------------------------------------------------------------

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

// ---- The picture as deflate tokens
// ----------------------------------------------

// A token is a kind in the top two bits and a number below: some literal
// pixels (taken in order from the pixel list), a match of some bytes to the
// left or above, or a row's filter byte.
enum TokenKind : std::uint32_t { kPixels = 0, kLeft = 1u << 30, kUp = 2u << 30, kFilterByte = 3u << 30 };
constexpr std::uint32_t kKindMask = 3u << 30;

struct Tokens {
    std::vector<std::uint32_t> tokens;
    std::vector<std::uint32_t> pixels;  // RGBA bytes in memory order
    std::vector<std::uint32_t> literalFreq = std::vector<std::uint32_t>(kLiteralLengthSymbols, 0);
    std::vector<std::uint32_t> distanceFreq = std::vector<std::uint32_t>(kDistanceSymbols, 0);
    std::uint32_t adler = 1;
};

// Splits a match of `bytes` into deflate's 3...258 and counts its symbols.
void addMatch(Tokens& t, TokenKind kind, std::size_t bytes, int distanceSymbol) {
    while (bytes > 0) {
        std::size_t take = std::min<std::size_t>(bytes, kMaxMatch);
        if (bytes - take > 0 && bytes - take < kMinMatch) take = bytes - kMinMatch;
        t.tokens.push_back(kind | static_cast<std::uint32_t>(take));
        ++t.literalFreq[static_cast<std::size_t>(257 + kLengthCode[take])];
        ++t.distanceFreq[static_cast<std::size_t>(distanceSymbol)];
        bytes -= take;
    }
}

void addPixels(Tokens& t, const std::uint32_t* from, int count) {
    if (count == 0) return;
    t.tokens.push_back(kPixels | static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint32_t p = from[i];
        t.pixels.push_back(p);
        ++t.literalFreq[p & 0xFF];
        ++t.literalFreq[(p >> 8) & 0xFF];
        ++t.literalFreq[(p >> 16) & 0xFF];
        ++t.literalFreq[p >> 24];
    }
}

Tokens tokenize(const Bitmap& bitmap, std::size_t stride, int upSymbol) {
    const int width = bitmap.width;
    // Distances past deflate's window (rows wider than 8191 pixels) leave only
    // runs.
    const bool upMatches = stride <= kWindow;
    Tokens t;
    std::vector<std::uint32_t> rows[2] = {std::vector<std::uint32_t>(static_cast<std::size_t>(width)),
                                          std::vector<std::uint32_t>(static_cast<std::size_t>(width))};
    for (int y = 0; y < bitmap.height; ++y) {
        std::uint32_t* cur = rows[y & 1].data();
        const std::uint32_t* above = rows[(y + 1) & 1].data();
        const bool up = upMatches && y > 0;
        unpremultiplyRow(bitmap.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                         reinterpret_cast<unsigned char*>(cur), width);
        const unsigned char filter = 0;
        t.adler = libdeflate_adler32(t.adler, &filter, 1);
        t.adler = libdeflate_adler32(t.adler, cur, static_cast<std::size_t>(width) * 4);
        t.tokens.push_back(kFilterByte);
        ++t.literalFreq[0];

        int literalsFrom = 0;
        for (int x = 0; x < width;) {
            int sameAbove = 0, sameLeft = 0;
            if (up)
                while (x + sameAbove < width && cur[x + sameAbove] == above[x + sameAbove]) ++sameAbove;
            if (x > 0)
                while (x + sameLeft < width && cur[x + sameLeft] == cur[x - 1]) ++sameLeft;
            // One repeated pixel is cheaper as a match than as four literals only
            // at the short distance.
            if (sameLeft >= 1 && sameLeft >= sameAbove) {
                addPixels(t, cur + literalsFrom, x - literalsFrom);
                addMatch(t, kLeft, static_cast<std::size_t>(sameLeft) * 4, 3);
                x += sameLeft;
                literalsFrom = x;
            } else if (sameAbove >= 2) {
                addPixels(t, cur + literalsFrom, x - literalsFrom);
                addMatch(t, kUp, static_cast<std::size_t>(sameAbove) * 4, upSymbol);
                x += sameAbove;
                literalsFrom = x;
            } else {
                ++x;
            }
        }
        addPixels(t, cur + literalsFrom, width - literalsFrom);
    }
    t.tokens.shrink_to_fit();
    ++t.literalFreq[kEndOfBlock];
    return t;
}

// ---- The zlib stream
// ------------------------------------------------------------------

// The lengths of both codes, run-length coded with the code-length alphabet
// (16: repeat the last length 3-6 times, 17: 3-10 zeros, 18: 11-138 zeros).
struct LengthItem {
    unsigned char symbol, extraBits, extra;
};

std::vector<LengthItem> runLengths(const std::vector<unsigned char>& lengths) {
    std::vector<LengthItem> items;
    const std::size_t n = lengths.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char v = lengths[i];
        std::size_t run = 1;
        while (i + run < n && lengths[i + run] == v) ++run;
        i += run;
        if (v == 0) {
            while (run >= 11) {
                std::size_t r = std::min<std::size_t>(run, 138);
                items.push_back({18, 7, static_cast<unsigned char>(r - 11)});
                run -= r;
            }
            if (run >= 3) {
                items.push_back({17, 3, static_cast<unsigned char>(run - 3)});
                run = 0;
            }
        } else {
            items.push_back({v, 0, 0});
            --run;
            while (run >= 3) {
                std::size_t r = std::min<std::size_t>(run, 6);
                items.push_back({16, 2, static_cast<unsigned char>(r - 3)});
                run -= r;
            }
        }
        for (; run > 0; --run) items.push_back({v, 0, 0});
    }
    return items;
}

void writeZlib(std::string& out, const Tokens& t, std::size_t stride) {
    // CMF: deflate with a 32 KiB window; FLG: no dictionary, check bits.
    out.push_back(0x78);
    out.push_back(0x01);

    std::vector<unsigned char> literalLengths = codeLengths(t.literalFreq, kMaxCodeBits);
    std::vector<unsigned char> distanceLengths = codeLengths(t.distanceFreq, kMaxCodeBits);
    int hlit = kLiteralLengthSymbols;
    while (hlit > 257 && literalLengths[static_cast<std::size_t>(hlit - 1)] == 0) --hlit;
    int hdist = kDistanceSymbols;
    while (hdist > 1 && distanceLengths[static_cast<std::size_t>(hdist - 1)] == 0) --hdist;
    std::vector<unsigned char> both(literalLengths.begin(), literalLengths.begin() + hlit);
    both.insert(both.end(), distanceLengths.begin(), distanceLengths.begin() + hdist);
    std::vector<LengthItem> items = runLengths(both);
    std::vector<std::uint32_t> itemFreq(kCodeLengthSymbols, 0);
    for (const LengthItem& item : items) ++itemFreq[item.symbol];
    std::vector<unsigned char> itemLengths = codeLengths(itemFreq, kMaxCodeLengthBits);
    int hclen = kCodeLengthSymbols;
    while (hclen > 4 &&
           itemLengths[static_cast<std::size_t>(kCodeLengthOrder[static_cast<std::size_t>(hclen - 1)])] == 0)
        --hclen;

    const std::vector<Code> literal = canonicalCodes(literalLengths);
    const std::vector<Code> distance = canonicalCodes(distanceLengths);
    const std::vector<Code> item = canonicalCodes(itemLengths);

    BitWriter bits(out);
    bits.put(1, 1);  // the final block
    bits.put(2, 2);  // with its own Huffman codes
    bits.put(static_cast<std::uint32_t>(hlit - 257), 5);
    bits.put(static_cast<std::uint32_t>(hdist - 1), 5);
    bits.put(static_cast<std::uint32_t>(hclen - 4), 4);
    for (int i = 0; i < hclen; ++i)
        bits.put(itemLengths[static_cast<std::size_t>(kCodeLengthOrder[static_cast<std::size_t>(i)])], 3);
    for (const LengthItem& li : items) {
        bits.put(item[li.symbol]);
        if (li.extraBits) bits.put(li.extra, li.extraBits);
    }

    // The two distances: one pixel (symbol 3, no extra bits) and one row.
    const Code& leftDistance = distance[3];
    const int upSymbol = distanceCode(stride);
    const Code& upDistance = distance[static_cast<std::size_t>(upSymbol)];
    const int upExtraBits = kDistanceExtra[static_cast<std::size_t>(upSymbol)];
    const auto upExtra = static_cast<std::uint32_t>(
        stride - static_cast<std::size_t>(kDistanceBase[static_cast<std::size_t>(upSymbol)]));
    std::size_t pixel = 0;
    for (std::uint32_t token : t.tokens) {
        const std::uint32_t value = token & ~kKindMask;
        switch (token & kKindMask) {
            case kFilterByte: bits.put(literal[0]); break;
            case kPixels:
                for (std::uint32_t i = 0; i < value; ++i) {
                    std::uint32_t p = t.pixels[pixel++];
                    bits.put(literal[p & 0xFF]);
                    bits.put(literal[(p >> 8) & 0xFF]);
                    bits.put(literal[(p >> 16) & 0xFF]);
                    bits.put(literal[p >> 24]);
                }
                break;
            default: {
                const int code = kLengthCode[value];
                bits.put(literal[static_cast<std::size_t>(257 + code)]);
                if (kLengthExtra[static_cast<std::size_t>(code)])
                    bits.put(value - static_cast<std::uint32_t>(kLengthBase[static_cast<std::size_t>(code)]),
                             kLengthExtra[static_cast<std::size_t>(code)]);
                if ((token & kKindMask) == kLeft) {
                    bits.put(leftDistance);
                } else {
                    bits.put(upDistance);
                    if (upExtraBits) bits.put(upExtra, upExtraBits);
                }
            }
        }
    }
    bits.put(literal[kEndOfBlock]);
    bits.flush();
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(t.adler >> shift));
}

// ---- PNG chunks
// ---------------------------------------------------------------------------

void putBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// Closes the chunk whose length field is at `start`: its length, and the CRC
// over its type and data.
void closeChunk(std::string& out, std::size_t start) {
    const std::size_t length = out.size() - start - 8;
    if (length > 0x7FFFFFFF) throw std::runtime_error("PNG encoding failed: the image data is too large");
    for (int i = 0; i < 4; ++i) out[start + static_cast<std::size_t>(i)] = static_cast<char>(length >> (24 - 8 * i));
    putBigEndian(out, libdeflate_crc32(0, out.data() + start + 4, length + 4));
}

std::size_t openChunk(std::string& out, const char type[4]) {
    std::size_t start = out.size();
    out.append(4, '\0');
    out.append(type, 4);
    return start;
}

}  // namespace

std::string encodePng(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) throw std::invalid_argument("cannot encode an empty bitmap");
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
        throw std::invalid_argument("the bitmap's pixels do not match its size");
    if (bitmap.width > (1 << 28) || bitmap.height > 0x7FFFFFFF)
        throw std::invalid_argument("the bitmap is too large for a PNG");
    const std::size_t stride = static_cast<std::size_t>(bitmap.width) * 4 + 1;
    const Tokens tokens = tokenize(bitmap, stride, distanceCode(stride));

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::size_t chunk = openChunk(out, "IHDR");
    putBigEndian(out, static_cast<std::uint32_t>(bitmap.width));
    putBigEndian(out, static_cast<std::uint32_t>(bitmap.height));
    out.push_back(8);  // bits per channel
    out.push_back(6);  // RGBA
    out.push_back(0);  // deflate
    out.push_back(0);  // adaptive filtering: a filter byte per row
    out.push_back(0);  // not interlaced
    closeChunk(out, chunk);
    chunk = openChunk(out, "IDAT");
    writeZlib(out, tokens, stride);
    closeChunk(out, chunk);
    chunk = openChunk(out, "IEND");
    closeChunk(out, chunk);
    // Pictures are kept in caches: hold no spare capacity.
    out.shrink_to_fit();
    return out;
}

}  // namespace ui
