// Writes binary property lists object by object, so tests and the fuzz target can make
// shapes no archiver writes: deep nesting, wide lists, one object shared many times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sysvane::testing {

class PlistBuilder {
public:
    std::uint32_t integer(std::uint64_t v) {
        std::string o(1, '\x13');
        for (int i = 7; i >= 0; --i) o += static_cast<char>(v >> (i * 8));
        return add(std::move(o));
    }
    std::uint32_t string(std::string_view s) { return add(marker(0x5, s.size()) + std::string(s)); }
    std::uint32_t uid(std::uint32_t v) {
        std::string o(1, '\x83');
        for (int i = 3; i >= 0; --i) o += static_cast<char>(v >> (i * 8));
        return add(std::move(o));
    }
    std::uint32_t array(const std::vector<std::uint32_t>& refs) {
        std::string o = marker(0xA, refs.size());
        for (auto r : refs) o += ref(r);
        return add(std::move(o));
    }
    std::uint32_t dict(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& items) {
        std::string o = marker(0xD, items.size());
        for (auto& [k, v] : items) o += ref(k);
        for (auto& [k, v] : items) o += ref(v);
        return add(std::move(o));
    }

    // A keyed-archive envelope whose object list holds `root` as object 1.
    std::vector<std::uint8_t> archive(std::uint32_t root) {
        auto objects = array({string("$null"), root});
        auto header = dict({{string("root"), uid(1)}});
        auto top = dict({{string("$version"), integer(100000)},
                         {string("$archiver"), string("NSKeyedArchiver")},
                         {string("$top"), header},
                         {string("$objects"), objects}});
        return finish(top);
    }

    std::vector<std::uint8_t> finish(std::uint32_t top) const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (const auto& o : objects_) {
            offsets.push_back(out.size());
            out += o;
        }
        std::uint64_t table = out.size();
        for (auto off : offsets) out += be(off, 8);
        out += std::string(6, '\0');
        out += static_cast<char>(8);  // offset size
        out += static_cast<char>(4);  // reference size
        out += be(objects_.size(), 8) + be(top, 8) + be(table, 8);
        return {out.begin(), out.end()};
    }

private:
    static std::string be(std::uint64_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>(v >> (i * 8));
        return s;
    }
    static std::string ref(std::uint32_t r) { return be(r, 4); }
    static std::string marker(int type, std::uint64_t n) {
        if (n < 15) return std::string(1, static_cast<char>((type << 4) | static_cast<int>(n)));
        return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + be(n, 8);
    }
    std::uint32_t add(std::string o) {
        objects_.push_back(std::move(o));
        return static_cast<std::uint32_t>(objects_.size() - 1);
    }
    std::vector<std::string> objects_;
};

// `depth` arrays each holding the next, around one number.
inline std::vector<std::uint8_t> nestedArchive(std::uint32_t depth) {
    PlistBuilder b;
    auto inner = b.integer(7);
    for (std::uint32_t i = 0; i < depth; ++i) inner = b.array({inner});
    return b.archive(inner);
}

// `levels` arrays each holding the one below `width` times: few objects, width^levels nodes
// once every reference is expanded.
inline std::vector<std::uint8_t> sharedArchive(std::uint32_t levels, std::uint32_t width) {
    PlistBuilder b;
    auto inner = b.integer(7);
    for (std::uint32_t i = 0; i < levels; ++i) inner = b.array(std::vector<std::uint32_t>(width, inner));
    return b.archive(inner);
}

// One array of `width` distinct numbers.
inline std::vector<std::uint8_t> wideArchive(std::uint32_t width) {
    PlistBuilder b;
    std::vector<std::uint32_t> refs;
    for (std::uint32_t i = 0; i < width; ++i) refs.push_back(b.integer(i));
    return b.archive(b.array(refs));
}

}  // namespace sysvane::testing
