// Writes binary property lists byte by byte the way CoreFoundation lays them
// out (objects in the order added, 1-byte references, 2-byte offsets, the
// 32-byte trailer, negative integers in 8 bytes, float32 reals where asked), so
// tests can hold archives in the platform's own layout without a platform.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace sysvane::testing {

class CfPlist {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Reserves a slot, for objects that refer to ones added later (the top dictionary).
    int reserve() {
        objects_.emplace_back();
        return static_cast<int>(objects_.size()) - 1;
    }
    void fill(int slot, Bytes body) { objects_[static_cast<std::size_t>(slot)] = std::move(body); }

    int str(const std::string& s) { return add(withCount(0x50, s.size(), Bytes(s.begin(), s.end()))); }
    int data(const std::string& s) { return add(withCount(0x40, s.size(), Bytes(s.begin(), s.end()))); }
    int integer(std::int64_t v) {
        int width = v < 0 ? 8 : v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x100000000LL ? 4 : 8;
        Bytes b{static_cast<std::uint8_t>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3))};
        append(b, static_cast<std::uint64_t>(v), width);
        return add(b);
    }
    int real32(float f) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Bytes b{0x22};
        append(b, bits, 4);
        return add(b);
    }
    int real64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Bytes b{0x23};
        append(b, bits, 8);
        return add(b);
    }
    int boolean(bool v) { return add(Bytes{static_cast<std::uint8_t>(v ? 0x09 : 0x08)}); }
    int uid(std::uint8_t v) { return add(Bytes{0x80, v}); }
    int array(std::initializer_list<int> refs) { return add(arrayBody(refs)); }
    int dict(std::initializer_list<std::pair<int, int>> entries) { return add(dictBody(entries)); }

    static Bytes arrayBody(std::initializer_list<int> refs) {
        Bytes body = withCount(0xA0, refs.size(), {});
        for (int r : refs) body.push_back(static_cast<std::uint8_t>(r));
        return body;
    }
    static Bytes dictBody(std::initializer_list<std::pair<int, int>> entries) {
        Bytes body = withCount(0xD0, entries.size(), {});
        for (const auto& e : entries) body.push_back(static_cast<std::uint8_t>(e.first));
        for (const auto& e : entries) body.push_back(static_cast<std::uint8_t>(e.second));
        return body;
    }

    Bytes finish(int top = 0) const {
        Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::size_t> offsets;
        for (const auto& o : objects_) {
            offsets.push_back(out.size());
            out.insert(out.end(), o.begin(), o.end());
        }
        std::size_t table = out.size();
        for (std::size_t off : offsets) append(out, off, 2);
        out.insert(out.end(), 6, 0);
        out.push_back(2);  // offset int size
        out.push_back(1);  // object ref size
        append(out, objects_.size(), 8);
        append(out, static_cast<std::uint64_t>(top), 8);
        append(out, table, 8);
        return out;
    }

private:
    int add(Bytes b) {
        objects_.push_back(std::move(b));
        return static_cast<int>(objects_.size()) - 1;
    }
    static void append(Bytes& b, std::uint64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static Bytes withCount(std::uint8_t marker, std::size_t count, Bytes payload) {
        Bytes b;
        if (count < 15) {
            b.push_back(static_cast<std::uint8_t>(marker | count));
        } else {
            b.push_back(static_cast<std::uint8_t>(marker | 0x0F));
            b.push_back(0x11);
            append(b, count, 2);
        }
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }

    std::vector<Bytes> objects_;
};

// A keyed archive around the objects a test adds: call begin(), add $objects
// entries (index 0 is "$null"), then finish with their references.
class CfArchive {
public:
    CfArchive() {
        top_ = plist.reserve();
        null_ = plist.str("$null");
    }
    int null() const { return null_; }

    // `rootUid` is the UID in $top.root; `objects` the references of $objects in order.
    CfPlist::Bytes finish(std::initializer_list<int> objects, int rootUid = 1, const char* archiver = "NSKeyedArchiver",
                          std::int64_t version = 100000) {
        int objs = plist.array(objects);
        int rootKey = plist.str("root");
        int root = plist.uid(static_cast<std::uint8_t>(rootUid));
        int topDict = plist.dict({{rootKey, root}});
        // Key order as seen in real archives: it varies and means nothing.
        plist.fill(top_, CfPlist::dictBody({{plist.str("$version"), plist.integer(version)},
                                            {plist.str("$archiver"), plist.str(archiver)},
                                            {plist.str("$top"), topDict},
                                            {plist.str("$objects"), objs}}));
        return plist.finish(top_);
    }

    CfPlist plist;

private:
    int top_;
    int null_;
};

}  // namespace sysvane::testing
