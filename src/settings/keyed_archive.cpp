/*
 * Converts between the bytes of a keyed archive and one root value: a byte string, a list of
 * 64-bit integers or a colour. Reading runs checks that build on one another: size and magic, then
 * the object graph in soundShape, then libplist's parser, the archive header and finally the root
 * object. Objects in an archive name each other by index into the $objects array; Archive follows
 * those indexes and throws Broken on a bad one, which decode turns into Status::notArchive.
 * Writing fills the same array in a fixed order, $null at 0, the root at 1 and its class, if it
 * has one, last, because references are plain indexes.
 */
#include "settings/keyed_archive.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/number_text.hpp"

namespace sysvane::keyed_archive {

namespace {

constexpr std::uint64_t kArchiverVersion = 100000;
constexpr std::string_view kMagic = "bplist00";

// plist_free releases a node with everything below it, so only the root of a tree may be held by a
// Plist; nodes fetched from that tree are borrowed and die with it.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// ---- the shape of the binary property list -------------------------------

// The property-list parser recurses once per nesting level and copies an object for every
// reference to it, so a small file can nest deep enough to overflow the stack or expand
// into billions of nodes. Archives we store are a few dozen objects; these limits leave
// room for long lists and refuse what no archiver writes.
constexpr std::size_t kMaxDepth = 512;
// Bounds both the object count in the trailer, and so the tables soundShape allocates, and the
// expanded size. The second matters by itself: 18 objects, where each array names the next one
// twice, expand to 2^18 - 1 = 262143 nodes and are refused.
constexpr std::uint64_t kMaxNodes = 200000;

// Callers keep size at 8 or less; with more, the leading bytes would be shifted out unnoticed.
std::uint64_t bigEndian(const std::uint8_t* p, unsigned size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// Whether the object graph of a binary property list is one the parser can be handed:
// tables in bounds, no cycle, no deeper than kMaxDepth, and at most kMaxNodes nodes once
// every shared reference is expanded. Walked without recursion, each object once.
bool soundShape(std::span<const std::uint8_t> b) {
    if (b.size() < kMagic.size() + 32) return false;
    // The last 32 bytes describe the file: byte 6 is the width of an offset, byte 7 the width of a
    // reference, then come three 8-byte numbers, the object count, the index of the top object and
    // the position of the offset table.
    const std::uint8_t* trailer = b.data() + b.size() - 32;
    const unsigned offsetSize = trailer[6], refSize = trailer[7];
    const std::uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8);
    const std::uint64_t tableAt = bigEndian(trailer + 24, 8);
    const std::uint64_t end = b.size() - 32;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (count == 0 || count > kMaxNodes || top >= count) return false;
    // Dividing the room instead of multiplying the count cannot overflow. With 10 bytes between
    // the table and the trailer and 2-byte offsets, 5 objects fit and a count of 6 is refused.
    if (tableAt < kMagic.size() || tableAt > end || (end - tableAt) / offsetSize < count) return false;

    std::vector<std::uint64_t> kids;
    // Fills out with the objects that one object refers to; false means that its offset, length or
    // a reference is out of bounds. Objects must lie between the magic and the offset table. A UID
    // is a plain number at this level and counts as a leaf, so loops made of archive references
    // are not seen here.
    auto children = [&](std::uint64_t index, std::vector<std::uint64_t>& out) -> bool {
        out.clear();
        std::uint64_t at = bigEndian(b.data() + tableAt + index * offsetSize, offsetSize);
        if (at < kMagic.size() || at >= tableAt) return false;
        const unsigned type = b[at] >> 4;
        std::uint64_t n = b[at] & 0xF;
        std::uint64_t p = at + 1;
        if (type != 0xA && type != 0xC && type != 0xD) return true;  // no references inside
        // A low nibble of 15 means the length follows as an integer object, whose own low nibble
        // is the power of two of its byte width. For the bytes DF 10 14, size is 1 and n is 0x14,
        // a dictionary of 20 pairs.
        if (n == 0xF) {
            if (p >= tableAt || (b[p] >> 4) != 0x1) return false;
            const unsigned size = 1u << (b[p] & 0xF);
            if (size > 8 || p + 1 + size > tableAt) return false;
            n = bigEndian(b.data() + p + 1, size);
            p += 1 + size;
        }
        const std::uint64_t perEntry = type == 0xD ? 2 : 1;  // a dictionary holds keys and values
        // Checked before the loop, so that a huge n neither reads past the table nor grows out.
        // With 100 bytes left and 2-byte references, an array may hold 50 entries and a dictionary
        // 25 pairs.
        if (n > (tableAt - p) / refSize / perEntry) return false;
        for (std::uint64_t k = 0; k < n * perEntry; ++k) {
            std::uint64_t ref = bigEndian(b.data() + p + k * refSize, refSize);
            if (ref >= count) return false;
            out.push_back(ref);
        }
        return true;
    };

    // An object is open while it is on the stack and done once its size and height are final.
    // Meeting an open one again means that it contains itself.
    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(count, unseen);
    std::vector<std::uint64_t> nodes(count, 0);    // expanded size of each finished object
    std::vector<std::uint32_t> heights(count, 0);  // levels from each finished object down
    struct Frame {
        std::uint64_t index;
        std::vector<std::uint64_t> kids;
        std::size_t next = 0;
        std::uint64_t size = 1;
        std::uint32_t height = 1;
    };
    std::vector<Frame> stack;
    // The walk begins at the top object, which counts as level 1; objects it cannot reach are not
    // examined.
    if (!children(top, kids)) return false;
    stack.push_back({top, kids});
    state[top] = open;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.kids.size()) {
            std::uint64_t c = f.kids[f.next++];
            if (state[c] == open) return false;  // a cycle
            // Adding the recorded totals avoids a second walk. At stack depth 500 a finished
            // object 12 levels high still fits, while one of 13 would reach level 513 and is
            // refused.
            if (state[c] == done) {
                // A shared object met again, maybe deeper than where it was first walked.
                if (stack.size() + heights[c] > kMaxDepth) return false;
                f.size += nodes[c];
                f.height = std::max(f.height, heights[c] + 1);
                if (f.size > kMaxNodes) return false;
                continue;
            }
            if (stack.size() >= kMaxDepth) return false;
            if (!children(c, kids)) return false;
            state[c] = open;
            // The push may move the stack's storage, which leaves f dangling; nothing may use f
            // after this line in the same pass.
            stack.push_back({c, kids});
            continue;
        }
        // Copied out because pop_back destroys the frame f refers to, and the parent needs both
        // totals afterwards.
        std::uint64_t size = f.size;
        std::uint32_t height = f.height;
        state[f.index] = done;
        nodes[f.index] = size;
        heights[f.index] = height;
        stack.pop_back();
        if (!stack.empty()) {
            stack.back().size += size;
            stack.back().height = std::max(stack.back().height, height + 1);
            if (stack.back().size > kMaxNodes) return false;
        }
    }
    return true;
}

// ---- reading --------------------------------------------------------------

std::optional<std::string_view> stringOf(plist_t node) {
    // The type macros are false for a null node, so callers can pass the result of a failed lookup
    // straight in. The view returned points into the node and is valid only as long as its tree.
    if (!PLIST_IS_STRING(node)) return std::nullopt;
    std::uint64_t length = 0;
    const char* p = plist_get_string_ptr(node, &length);
    if (!p) return std::nullopt;
    return std::string_view(p, length);
}

std::optional<std::uint64_t> uidOf(plist_t node) {
    if (!PLIST_IS_UID(node)) return std::nullopt;
    std::uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return v;
}

// A number as the archiver stores one: an integer (negative ones as 64-bit two's
// complement), a real, or a boolean.
std::optional<double> realOf(plist_t node) {
    if (PLIST_IS_REAL(node)) {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    if (PLIST_IS_UINT(node)) {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The cast through a signed type brings negatives back: all 64 bits set become -1.0, not
        // about 1.8e19.
        return static_cast<double>(static_cast<std::int64_t>(v));
    }
    return std::nullopt;
}

// An NSNumber as an integer, when it holds one exactly (as a bridged Int would).
std::optional<std::int64_t> integerOf(plist_t node) {
    if (PLIST_IS_UINT(node)) {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<std::int64_t>(v);
    }
    if (PLIST_IS_BOOLEAN(node)) return plist_bool_val_is_true(node) ? 1 : 0;
    if (PLIST_IS_REAL(node)) {
        double v = 0;
        plist_get_real_val(node, &v);
        // The upper bound is exclusive because 2^63 is a valid double but one more than the
        // largest int64. So 3.0 gives 3, while 2.5, NaN and the infinities give nothing.
        if (std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

// Empty data gives an empty byte string, which callers can tell from the nothing returned for a
// node of another type. The bytes are copied, so the result outlives the tree.
std::optional<platform::Bytes> dataOf(plist_t node) {
    if (!PLIST_IS_DATA(node)) return std::nullopt;
    std::uint64_t length = 0;
    const char* p = plist_get_data_ptr(node, &length);
    if (!p || length == 0) return platform::Bytes();
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return platform::Bytes(b, b + length);
}

// Thrown inside the decoder only, for an archive that is broken inside.
struct Broken {};

// Borrows the $objects array of a parsed tree; the tree must outlive this object and every node or
// string view obtained through it.
class Archive {
public:
    explicit Archive(plist_t objects) : objects_(objects), count_(plist_array_get_size(objects)) {}

    // The object a reference names; nothing for the nil reference.
    plist_t resolve(plist_t ref) const {
        // Follows a single step: if the slot itself holds a UID, that node is returned as it is,
        // so a loop of references cannot trap the decoder. Since a bad reference throws, a null
        // result from a valid slot can stand for nil.
        auto uid = uidOf(ref);
        if (!uid || *uid >= count_) throw Broken{};
        if (*uid == 0) return nullptr;
        return plist_array_get_item(objects_, static_cast<std::uint32_t>(*uid));
    }

    // A value stored under `key` of an object: inline, or through a reference.
    plist_t member(plist_t object, const char* key) const {
        // Null means that the key is missing or refers to nil, and callers treat the two alike; a
        // reference outside the array throws instead.
        plist_t v = plist_dict_get_item(object, key);
        if (v && PLIST_IS_UID(v)) return resolve(v);
        return v;
    }

    // The class names of an object, most specific first.
    std::vector<std::string_view> classNames(plist_t object) const {
        plist_t ref = plist_dict_get_item(object, "$class");
        if (!ref) throw Broken{};
        plist_t cls = resolve(ref);
        if (!PLIST_IS_DICT(cls)) throw Broken{};
        std::vector<std::string_view> names;
        auto name = stringOf(plist_dict_get_item(cls, "$classname"));
        if (!name) throw Broken{};
        names.push_back(*name);
        // The $classes list is optional and its entries that are not strings are skipped. It
        // usually repeats $classname, so a name can appear twice, which is harmless because
        // decodeRoot stops at the first one it knows.
        if (plist_t classes = plist_dict_get_item(cls, "$classes"); PLIST_IS_ARRAY(classes)) {
            std::uint32_t n = plist_array_get_size(classes);
            for (std::uint32_t i = 0; i < n; ++i)
                if (auto s = stringOf(plist_array_get_item(classes, i))) names.push_back(*s);
        }
        return names;
    }

private:
    plist_t objects_;
    std::uint32_t count_;
};

// "r g b [a]" (NSRGB) or "w [a]" (NSWhite), as ASCII data or text, maybe NUL-terminated.
std::optional<std::vector<double>> componentText(plist_t node) {
    std::string text;
    if (auto d = dataOf(node)) text.assign(d->begin(), d->end());
    else if (auto s = stringOf(node)) text = *s;
    else return std::nullopt;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // One unreadable piece rejects the whole text, while repeated spaces are skipped. "0.5 0 1"
    // gives three values; an empty text gives an empty list, which decodeColor turns down by its
    // size.
    std::vector<double> values;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t space = text.find(' ', pos);
        if (space == std::string::npos) space = text.size();
        if (space > pos) {
            auto v = parseNumberText(std::string_view(text).substr(pos, space - pos));
            if (!v) return std::nullopt;
            values.push_back(*v);
        }
        pos = space + 1;
    }
    return values;
}

// A UIColor / NSColor: float32 components (with exact -Double companions on newer
// systems), else greyscale, else the NSRGB / NSWhite text. Alpha defaults to 1.
std::optional<ui::Color> decodeColor(const Archive& archive, plist_t object) {
    // The -Double companion is asked for first because the plain component may have been rounded
    // to float32, where 0.1 becomes about 0.10000000149.
    auto component = [&](const char* key) -> std::optional<double> {
        std::string exact = std::string(key) + "-Double";
        if (auto v = realOf(archive.member(object, exact.c_str()))) return v;
        return realOf(archive.member(object, key));
    };
    std::optional<ui::Rgba> rgba;
    auto r = component("UIRed"), g = component("UIGreen"), b = component("UIBlue");
    auto a = component("UIAlpha");
    if (r && g && b) {
        rgba = ui::Rgba{*r, *g, *b, a.value_or(1.0)};
    } else if (auto w = component("UIWhite")) {
        rgba = ui::Rgba{*w, *w, *w, a.value_or(1.0)};
    } else if (auto rgb = componentText(archive.member(object, "NSRGB"));
               rgb && (rgb->size() == 3 || rgb->size() == 4)) {
        rgba = ui::Rgba{(*rgb)[0], (*rgb)[1], (*rgb)[2], rgb->size() == 4 ? (*rgb)[3] : 1.0};
    } else if (auto white = componentText(archive.member(object, "NSWhite"));
               white && (white->size() == 1 || white->size() == 2)) {
        rgba = ui::Rgba{(*white)[0], (*white)[0], (*white)[0], white->size() == 2 ? (*white)[1] : 1.0};
    }
    if (!rgba) return std::nullopt;
    // Reals in the archive can be NaN or infinite. Returning nothing makes decodeRoot throw
    // Broken, so the archive as a whole is refused.
    for (double c : {rgba->r, rgba->g, rgba->b, rgba->a})
        if (!std::isfinite(c)) return std::nullopt;
    return ui::Color(*rgba);
}

Decoded result(Status status) { return Decoded{status, std::nullopt}; }
Decoded result(ArchivedValue value) { return Decoded{Status::ok, std::move(value)}; }

Decoded decodeRoot(const Archive& archive, plist_t root) {
    // A null root is the nil reference, the archived form of no object, and is reported as such,
    // not as damage.
    if (!root) return result(Status::noRoot);
    if (auto data = dataOf(root)) return result(std::move(*data));  // NSData is stored inline
    if (!PLIST_IS_DICT(root)) {
        // Inline strings and numbers are archives of another kind; anything else does not belong here.
        if (PLIST_IS_STRING(root) || PLIST_IS_UINT(root) || PLIST_IS_REAL(root) || PLIST_IS_BOOLEAN(root))
            return result(Status::otherKind);
        throw Broken{};
    }
    // Going through the superclasses too lets a subclass of a known class decode as that class.
    // Only when no name matches is the archive reported as otherKind.
    for (std::string_view name : archive.classNames(root)) {
        if (name == "UIColor" || name == "NSColor") {
            auto color = decodeColor(archive, root);
            if (!color) throw Broken{};
            return result(*color);
        }
        if (name == "NSArray" || name == "NSMutableArray") {
            plist_t items = plist_dict_get_item(root, "NS.objects");
            if (!PLIST_IS_ARRAY(items)) throw Broken{};
            std::vector<std::int64_t> list;
            std::uint32_t n = plist_array_get_size(items);
            list.reserve(n);
            bool allIntegers = true;
            for (std::uint32_t i = 0; i < n; ++i) {
                plist_t item = plist_array_get_item(items, i);
                if (!PLIST_IS_UID(item)) throw Broken{};
                // A nil entry resolves to null, which is no integer. An array with a string in it
                // is therefore intact but otherKind, while one with a reference outside $objects
                // throws and becomes notArchive.
                auto v = integerOf(archive.resolve(item));  // checks every reference, even past a non-number
                if (!v) allIntegers = false;
                else list.push_back(*v);
            }
            if (!allIntegers) return result(Status::otherKind);
            return result(std::move(list));
        }
        if (name == "NSData" || name == "NSMutableData") {
            auto data = dataOf(archive.member(root, "NS.data"));
            if (!data) throw Broken{};
            return result(std::move(*data));
        }
    }
    return result(Status::otherKind);
}

// ---- writing --------------------------------------------------------------

// %.3g in the C locale, as the platform writes NSRGB.
std::string shortNumber(double v) {
    // to_chars ignores the locale, so the decimal separator is a point everywhere. 0.33333 gives
    // "0.333", 1.0 gives "1" and 0.00001234 gives "1.23e-05".
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 3);
    if (ec != std::errc()) return "0";
    return std::string(buf.data(), end);
}

// The first name doubles as $classname, so classes must not be empty. The caller owns the returned
// node until it puts it into a container.
plist_t classDict(std::initializer_list<const char*> classes, std::initializer_list<const char*> hints = {}) {
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string(*classes.begin()));
    plist_t list = plist_new_array();
    for (const char* c : classes) plist_array_append_item(list, plist_new_string(c));
    plist_dict_set_item(cls, "$classes", list);
    if (hints.size() > 0) {
        plist_t h = plist_new_array();
        for (const char* c : hints) plist_array_append_item(h, plist_new_string(c));
        plist_dict_set_item(cls, "$classhints", h);
    }
    return cls;
}

bool encodeColor(const ui::Color& color, plist_t objects) {
    if (!color.isFixed()) return false;
    const ui::Rgba& c = color.light;
    const std::array<std::pair<const char*, double>, 4> parts{
        {{"UIRed", c.r}, {"UIGreen", c.g}, {"UIBlue", c.b}, {"UIAlpha", c.a}}};
    // All components are checked before anything is appended, so a refused colour leaves objects
    // as it was. The limit also keeps the narrowing to float below within range.
    for (const auto& [key, v] : parts)
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;

    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "UIColorComponentCount", plist_new_uint(4));
    for (const auto& [key, v] : parts) {
        auto f = static_cast<float>(v);
        plist_dict_set_item(dict, key, plist_new_real(f));  // float-exact, so written as float32
        // 0.5 survives the trip through float and needs no companion; 0.1 does not, so its exact
        // value goes under a key such as "UIRed-Double", where decodeColor looks first.
        if (static_cast<double>(f) != v)
            plist_dict_set_item(dict, (std::string(key) + "-Double").c_str(), plist_new_real(v));
    }
    plist_dict_set_item(dict, "NSColorSpace", plist_new_uint(2));
    std::string rgb = shortNumber(c.r) + " " + shortNumber(c.g) + " " + shortNumber(c.b);
    // Alpha is left out when it is 1, which matches decodeColor reading three numbers as opaque.
    if (c.a != 1.0) rgb += " " + shortNumber(c.a);
    plist_dict_set_item(dict, "NSRGB", plist_new_data(rgb.data(), rgb.size()));
    // Index 2 holds only because objects has just $null when this function starts: the colour
    // takes slot 1 and its class, appended right after it, slot 2.
    plist_dict_set_item(dict, "$class", plist_new_uid(2));
    plist_array_append_item(objects, dict);
    plist_array_append_item(objects, classDict({"UIColor", "NSObject"}, {"NSColor"}));
    return true;
}

void encodeList(const std::vector<std::int64_t>& list, plist_t objects) {
    // Objects are numbered as the archiver meets them: the array, its distinct
    // numbers (equal numbers are stored once), then its class.
    std::map<std::int64_t, std::uint64_t> uids;
    std::vector<std::int64_t> order;
    // For [7, 3, 7], 7 gets index 2 and 3 gets index 3, so the references are 2, 3, 2 and the
    // class lands at 4. An empty list puts its class at 2.
    for (std::int64_t v : list)
        if (uids.emplace(v, 2 + order.size()).second) order.push_back(v);
    plist_t dict = plist_new_dict();
    plist_t refs = plist_new_array();
    for (std::int64_t v : list) plist_array_append_item(refs, plist_new_uid(uids[v]));
    plist_dict_set_item(dict, "NS.objects", refs);
    plist_dict_set_item(dict, "$class", plist_new_uid(2 + order.size()));
    plist_array_append_item(objects, dict);
    // Must follow order, not list, since the indexes were handed out in that order. The cast keeps
    // the bits of a negative number, and integerOf casts them back.
    for (std::int64_t v : order) plist_array_append_item(objects, plist_new_uint(static_cast<std::uint64_t>(v)));
    plist_array_append_item(objects, classDict({"NSArray", "NSObject"}));
}

}  // namespace

Decoded decode(std::span<const std::uint8_t> bytes) {
    // The lower limit has to be tested before memcmp reads the first 8 bytes; the upper one exists
    // because plist_from_bin takes a 32-bit length.
    if (bytes.size() < kMagic.size() + 32 || bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
        std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0)
        return result(Status::notArchive);
    // Has to come before plist_from_bin, which recurses and expands shared objects without these
    // limits.
    if (!soundShape(bytes)) return result(Status::notArchive);
    plist_t raw = nullptr;
    // The outcome is judged by raw alone: it stays null when parsing fails, and the dictionary
    // test below then refuses it.
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    Plist top(raw);
    if (!PLIST_IS_DICT(raw)) return result(Status::notArchive);

    // Comparing optionals makes a missing or non-string $archiver simply unequal, with no separate
    // test.
    if (stringOf(plist_dict_get_item(raw, "$archiver")) != std::optional<std::string_view>("NSKeyedArchiver"))
        return result(Status::notArchive);
    plist_t version = plist_dict_get_item(raw, "$version");
    if (!PLIST_IS_UINT(version) || plist_uint_val_compare(version, kArchiverVersion) != 0)
        return result(Status::notArchive);
    plist_t objects = plist_dict_get_item(raw, "$objects");
    plist_t header = plist_dict_get_item(raw, "$top");
    if (!PLIST_IS_ARRAY(objects) || !PLIST_IS_DICT(header)) return result(Status::notArchive);

    Archive archive(objects);
    try {
        // A header without a root entry gives the same status as a root that refers to nil.
        plist_t rootRef = plist_dict_get_item(header, "root");
        if (!rootRef) return result(Status::noRoot);
        return decodeRoot(archive, archive.resolve(rootRef));
    } catch (const Broken&) {
        return result(Status::notArchive);
    }
}

std::optional<platform::Bytes> encode(const ArchivedValue& value) {
    Plist objects(plist_new_array());
    // Slot 0 is reserved for nil, and resolve gives null for it. The visit that follows must
    // append the root object next, because the header below refers to it as 1.
    plist_array_append_item(objects.get(), plist_new_string("$null"));
    bool ok = std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ui::Color>) {
                return encodeColor(v, objects.get());
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                encodeList(v, objects.get());
                return true;
            } else {
                // libplist copies from the pointer even for no bytes: never hand it null.
                const char* bytes = v.empty() ? "" : reinterpret_cast<const char*>(v.data());
                plist_array_append_item(objects.get(), plist_new_data(bytes, v.size()));
                return true;
            }
        },
        value);
    if (!ok) return std::nullopt;

    Plist top(plist_new_dict());
    plist_dict_set_item(top.get(), "$version", plist_new_uint(kArchiverVersion));
    plist_dict_set_item(top.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t header = plist_new_dict();
    plist_dict_set_item(header, "root", plist_new_uid(1));
    plist_dict_set_item(top.get(), "$top", header);
    // The dictionary takes ownership of the array, so objects must let go of it here; otherwise
    // both would free it.
    plist_dict_set_item(top.get(), "$objects", objects.release());

    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(top.get(), &out, &length);
    if (!out) return std::nullopt;
    // Copied because libplist allocated the buffer, which goes back through its own release
    // function.
    platform::Bytes bytes(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + length);
    plist_to_bin_free(out);
    return bytes;
}

}  // namespace sysvane::keyed_archive
