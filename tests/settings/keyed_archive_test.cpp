/*
 * Checks how colours, integer lists and byte strings are turned into keyed archives and back, and
 * how foreign input is classed. The first tests encode values, then decode them again or read the
 * bytes directly with libplist, which shows keys that a round trip would hide. Later ones build
 * archives by hand with CfArchive, whose entries land in $objects in the order given to finish(),
 * and decode those. The expected result is ok with a value, notArchive for malformed input, noRoot
 * for an archived nil, or otherKind for a sound archive of something else.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <limits>

#include "fuzz/plist_builder.hpp"
#include "settings/cf_plist.hpp"
#include "settings/keyed_archive.hpp"

namespace sysvane {
namespace {

using keyed_archive::Status;
using testing::CfArchive;
using Bytes = platform::Bytes;

ui::Color colorOf(double r, double g, double b, double a) { return ui::Color(ui::Rgba{r, g, b, a}); }

keyed_archive::Decoded decode(const Bytes& b) { return keyed_archive::decode(b); }

TEST(KeyedArchive, EveryValueRoundTrips) {
    const double tenth = 0.1;
    // The colours cover components that float32 holds exactly, ones it rounds, and ones outside 0
    // to 1. The integers reach both ends of int64 and include a repeat, and the empty list and
    // empty bytes must each come back as their own kind. One byte string contains the text bplist,
    // which must stay plain data.
    std::vector<ArchivedValue> values{
        colorOf(1, 1, 1, 1),
        colorOf(0.25, 0.5, 0.75, 1),                       // float32 holds these exactly
        colorOf(254 / 255.0, 146 / 255.0, 38 / 255.0, 1),  // and these not
        colorOf(tenth, 0.2, 0.3, 0.4),
        colorOf(0, 0, 0, 0),        // the clear colour
        colorOf(-0.25, 1.5, 0, 1),  // extended range
        std::vector<std::int64_t>{},
        std::vector<std::int64_t>{0, 2, 3},
        std::vector<std::int64_t>{3, 3, -1, 300, 70000, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max()},
        Bytes{},
        Bytes{0, 1, 2, 0xff, 'b', 'p', 'l', 'i', 's', 't'},
        Bytes(5000, 0x5a),
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto bytes = keyed_archive::encode(values[i]);
        ASSERT_TRUE(bytes) << i;
        auto back = decode(*bytes);
        EXPECT_EQ(back.status, Status::ok) << i;
        EXPECT_EQ(back.value, values[i]) << i;
    }
}

TEST(KeyedArchive, WritesColoursInThePlatformsLayout) {
    auto bytes = keyed_archive::encode(colorOf(254 / 255.0, 0.5, 38 / 255.0, 0.8));
    ASSERT_TRUE(bytes);
    plist_t top = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes->data()), static_cast<std::uint32_t>(bytes->size()), &top);
    ASSERT_TRUE(top);
    // Reads a string or a data node, since class names are stored as strings and NSRGB as data.
    // The pointer belongs to the node, so the text is copied out by its length.
    auto text = [](plist_t node) {
        std::uint64_t n = 0;
        const char* p = PLIST_IS_DATA(node) ? plist_get_data_ptr(node, &n) : plist_get_string_ptr(node, &n);
        return std::string(p, n);
    };
    auto real = [](plist_t node) {
        double v = -1;
        plist_get_real_val(node, &v);
        return v;
    };
    EXPECT_EQ(text(plist_dict_get_item(top, "$archiver")), "NSKeyedArchiver");
    EXPECT_EQ(plist_uint_val_compare(plist_dict_get_item(top, "$version"), 100000), 0);
    // The UID is a position in $objects. Position 0 holds $null, so the root value sits at 1.
    EXPECT_EQ(plist_uid_val_compare(plist_access_path(top, 2, "$top", "root"), 1), 0);
    plist_t objects = plist_dict_get_item(top, "$objects");
    ASSERT_EQ(plist_array_get_size(objects), 3u);
    EXPECT_EQ(text(plist_array_get_item(objects, 0)), "$null");

    plist_t color = plist_array_get_item(objects, 1);
    EXPECT_EQ(plist_uint_val_compare(plist_dict_get_item(color, "UIColorComponentCount"), 4), 0);
    EXPECT_EQ(plist_uint_val_compare(plist_dict_get_item(color, "NSColorSpace"), 2), 0);
    // The plain key holds the component rounded to float32, so the expected value is rounded the
    // same way before it is widened again; the -Double key keeps the full double.
    EXPECT_EQ(real(plist_dict_get_item(color, "UIRed")), static_cast<double>(static_cast<float>(254 / 255.0)));
    EXPECT_EQ(real(plist_dict_get_item(color, "UIRed-Double")), 254 / 255.0);
    // -Double only where float32 is not exact.
    EXPECT_EQ(real(plist_dict_get_item(color, "UIGreen")), 0.5);
    // 0.5 is exact in float32, so the key must be absent, which libplist reports as a null node.
    EXPECT_EQ(plist_dict_get_item(color, "UIGreen-Double"), nullptr);
    // The text form is shortened: 254/255 = 0.99607... becomes 0.996, and 0.5 gets no trailing
    // zeros. The alpha follows as a fourth number because it is below 1.
    EXPECT_EQ(text(plist_dict_get_item(color, "NSRGB")), "0.996 0.5 0.149 0.8");
    EXPECT_EQ(plist_uid_val_compare(plist_dict_get_item(color, "$class"), 2), 0);

    // The class entry lists the class first and then its ancestor. A reader can match on any name
    // in $classes, as the NSCustomColor case further down requires.
    plist_t cls = plist_array_get_item(objects, 2);
    EXPECT_EQ(text(plist_dict_get_item(cls, "$classname")), "UIColor");
    EXPECT_EQ(text(plist_array_get_item(plist_dict_get_item(cls, "$classes"), 0)), "UIColor");
    EXPECT_EQ(text(plist_array_get_item(plist_dict_get_item(cls, "$classes"), 1)), "NSObject");
    EXPECT_EQ(text(plist_array_get_item(plist_dict_get_item(cls, "$classhints"), 0)), "NSColor");
    // Frees the whole tree, including the nodes borrowed from it above, and must come before top
    // is reused for the next document.
    plist_free(top);

    // An opaque colour leaves the alpha out of NSRGB.
    auto opaque = keyed_archive::encode(colorOf(0.129, 0.141, 0.22, 1));
    ASSERT_TRUE(opaque);
    plist_from_bin(reinterpret_cast<const char*>(opaque->data()), static_cast<std::uint32_t>(opaque->size()), &top);
    EXPECT_EQ(text(plist_access_path(top, 3, "$objects", 1, "NSRGB")), "0.129 0.141 0.22");
    plist_free(top);
}

TEST(KeyedArchive, RefusesWhatHasNoArchivedForm) {
    EXPECT_FALSE(keyed_archive::encode(ui::system_colors::label()));  // differs between light and dark
    EXPECT_FALSE(keyed_archive::encode(colorOf(std::nan(""), 0, 0, 1)));
    EXPECT_FALSE(keyed_archive::encode(colorOf(0, std::numeric_limits<double>::infinity(), 0, 1)));
    // Finite as a double but past the largest float32, about 3.4e38, so the float32 component
    // could not hold it.
    EXPECT_FALSE(keyed_archive::encode(colorOf(0, 0, 1e300, 1)));
}

// ---- archives in the platform's own layout ----------------------------------

// A UIColor as newer systems write it: float32 components, -Double where float32 is
// not exact, NSRGB text, a class dictionary with hints, and a system colour name.
Bytes platformColour(bool withDoubles) {
    CfArchive a;
    auto& p = a.plist;
    // Two numberings meet here. reserve(), str() and the like return slots in the property list,
    // while the argument of uid() is a position in the list passed to finish(): 0 is $null, 1 the
    // colour, 2 the class, 3 the colour name. Reordering that list means changing the UIDs too.
    int colour = p.reserve();
    int cls = p.dict({{p.str("$classname"), p.str("UIColor")},
                      {p.str("$classes"), p.array({p.str("UIColor"), p.str("NSObject")})},
                      {p.str("$classhints"), p.array({p.str("NSColor")})}});
    int name = p.str("systemOrangeColor");
    std::vector<std::pair<int, int>> entries{
        {p.str("UIColorComponentCount"), p.integer(4)},
        {p.str("UIRed"), p.real32(254 / 255.0f)},
        {p.str("UIGreen"), p.real32(146 / 255.0f)},
        {p.str("UIBlue"), p.real32(38 / 255.0f)},
        {p.str("UIAlpha"), p.real32(1.0f)},
        {p.str("NSColorSpace"), p.integer(2)},
        {p.str("NSRGB"), p.data("0.996 0.573 0.149")},
        {p.str("UISystemColorName"), p.uid(3)},
        {p.str("$class"), p.uid(2)},
    };
    if (withDoubles) {
        entries.push_back({p.str("UIRed-Double"), p.real64(254 / 255.0)});
        entries.push_back({p.str("UIGreen-Double"), p.real64(146 / 255.0)});
        entries.push_back({p.str("UIBlue-Double"), p.real64(38 / 255.0)});
    }
    // Assembled by hand because dictBody() takes an initializer list and the entries are in a
    // vector. The count sits in the low four bits, which works up to 14: 9 entries give 0xD9, and
    // 12 with the doubles give 0xDC. All key references come before the value references.
    testing::CfPlist::Bytes body{static_cast<std::uint8_t>(0xD0 | entries.size())};
    for (auto& e : entries) body.push_back(static_cast<std::uint8_t>(e.first));
    for (auto& e : entries) body.push_back(static_cast<std::uint8_t>(e.second));
    p.fill(colour, body);
    return a.finish({a.null(), colour, cls, name});
}

TEST(KeyedArchive, ReadsColoursAsThePlatformWritesThem) {
    auto exact = decode(platformColour(true));
    ASSERT_EQ(exact.status, Status::ok);
    EXPECT_EQ(exact.value, ArchivedValue(colorOf(254 / 255.0, 146 / 255.0, 38 / 255.0, 1)));

    auto older = decode(platformColour(false));
    ASSERT_EQ(older.status, Status::ok);
    // Without the doubles the float32 value is widened as it is, so the expected division is done
    // in float too. It still takes precedence over NSRGB, whose 0.996 would give a different red.
    EXPECT_EQ(older.value, ArchivedValue(colorOf(254 / 255.0f, 146 / 255.0f, 38 / 255.0f, 1.0f)));
}

TEST(KeyedArchive, ReadsGreyscaleAndTextOnlyColours) {
    {
        CfArchive a;
        auto& p = a.plist;
        int cls = p.dict({{p.str("$classname"), p.str("UIColor")}});
        // One white component stands for red, green and blue alike: 0.5 with alpha 0.25 becomes
        // (0.5, 0.5, 0.5, 0.25).
        int colour = p.dict({{p.str("UIColorComponentCount"), p.integer(2)},
                             {p.str("UIWhite"), p.real32(0.5f)},
                             {p.str("UIAlpha"), p.real32(0.25f)},
                             {p.str("NSColorSpace"), p.integer(4)},
                             {p.str("$class"), p.uid(2)}});
        auto d = decode(a.finish({a.null(), colour, cls}));
        ASSERT_EQ(d.status, Status::ok);
        EXPECT_EQ(d.value, ArchivedValue(colorOf(0.5, 0.5, 0.5, 0.25)));
    }
    {
        // Only the NSRGB text, NUL-terminated, class known through $classes.
        CfArchive a;
        auto& p = a.plist;
        int cls = p.dict({{p.str("$classname"), p.str("NSCustomColor")},
                          {p.str("$classes"), p.array({p.str("NSCustomColor"), p.str("NSColor"), p.str("NSObject")})}});
        // The length 15 is given so that the string keeps its closing NUL, which construction from
        // a plain literal would drop. The 14 characters before it hold red, green, blue and alpha.
        int colour = p.dict({{p.str("NSColorSpace"), p.integer(1)},
                             {p.str("NSRGB"), p.data(std::string("0.25 0.5 1 0.8\0", 15))},
                             {p.str("$class"), p.uid(2)}});
        auto d = decode(a.finish({a.null(), colour, cls}));
        ASSERT_EQ(d.status, Status::ok);
        EXPECT_EQ(d.value, ArchivedValue(colorOf(0.25, 0.5, 1, 0.8)));
    }
}

TEST(KeyedArchive, ReadsListsAndMutableData) {
    {
        // Numbers of every width CF writes, a negative one in 8 bytes, a real and a boolean.
        CfArchive a;
        auto& p = a.plist;
        int cls =
            p.dict({{p.str("$classname"), p.str("NSMutableArray")},
                    {p.str("$classes"), p.array({p.str("NSMutableArray"), p.str("NSArray"), p.str("NSObject")})}});
        // UIDs 2 to 7 are the numbers and 8 is the class, counted along the list given to
        // finish(). UID 2 is used twice, so one shared object has to yield two elements. The real
        // 2.0 reads as 2 and the boolean true as 1.
        int list = p.dict(
            {{p.str("NS.objects"), p.array({p.uid(2), p.uid(3), p.uid(4), p.uid(5), p.uid(2), p.uid(6), p.uid(7)})},
             {p.str("$class"), p.uid(8)}});
        auto d = decode(a.finish({a.null(), list, p.integer(0), p.integer(300), p.integer(70000), p.integer(-1),
                                  p.real64(2.0), p.boolean(true), cls}));
        ASSERT_EQ(d.status, Status::ok);
        EXPECT_EQ(d.value, ArchivedValue(std::vector<std::int64_t>{0, 300, 70000, -1, 0, 2, 1}));
    }
    {
        CfArchive a;
        auto& p = a.plist;
        int cls = p.dict({{p.str("$classname"), p.str("NSMutableData")},
                          {p.str("$classes"), p.array({p.str("NSMutableData"), p.str("NSData"), p.str("NSObject")})}});
        int data = p.dict({{p.str("NS.data"), p.data("{\"a\":1}")}, {p.str("$class"), p.uid(2)}});
        auto d = decode(a.finish({a.null(), data, cls}));
        ASSERT_EQ(d.status, Status::ok);
        EXPECT_EQ(d.value, ArchivedValue(Bytes{'{', '"', 'a', '"', ':', '1', '}'}));
    }
}

// ---- what reads as absent -----------------------------------------------------

TEST(KeyedArchive, BrokenInputIsNotAnArchive) {
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    auto good = *keyed_archive::encode(std::vector<std::int64_t>{1, 2});
    // The 32-byte trailer is found from the end of the file, so with 10 bytes cut off a reader
    // takes the wrong 32 bytes for it.
    Bytes truncated(good.begin(), good.end() - 10);
    Bytes flipped = good;
    flipped[flipped.size() - 1] ^= 0x40;  // offset table points elsewhere

    // Gives each case a fresh archive, so that slots and UIDs start again from 0. Two cases ignore
    // it and write a bare property list instead.
    auto build = [](auto&& body) {
        CfArchive a;
        return body(a);
    };
    struct Case {
        const char* name;
        Bytes input;
    };
    std::vector<Case> cases{
        {"empty", {}},
        {"text", bytes("hello, world: this is not a property list at all")},
        {"json", bytes(R"({"$archiver": "NSKeyedArchiver", "$version": 100000})")},
        {"xml plist", bytes("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>                ")},
        {"magic only", bytes("bplist00")},
        {"truncated", truncated},
        {"bad trailer", flipped},
        {"plist array", build([](CfArchive&) {
             testing::CfPlist p;
             p.array({p.integer(1)});
             return p.finish(0);
         })},
        {"container holding itself", build([](CfArchive&) {
             testing::CfPlist p;
             // The reserved slot is filled with an array that refers to that same slot, so
             // following its references would never end.
             int self = p.reserve();
             p.fill(self, testing::CfPlist::arrayBody({self}));
             return p.finish(self);
         })},
        {"other archiver", build([](CfArchive& a) {
             return a.finish({a.null(), a.plist.data("x")}, 1, "NSArchiver");
         })},
        {"other version", build([](CfArchive& a) {
             return a.finish({a.null(), a.plist.data("x")}, 1, "NSKeyedArchiver", 99);
         })},
        {"root out of range", build([](CfArchive& a) {
             return a.finish({a.null(), a.plist.data("x")}, 7);
         })},
        {"element out of range", build([](CfArchive& a) {
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("NSArray")}});
             // Only positions 0 to 2 exist, so element 40 points past the end. One bad element
             // makes the whole input notArchive; it is not skipped.
             int list = p.dict({{p.str("NS.objects"), p.array({p.uid(40)})}, {p.str("$class"), p.uid(2)}});
             return a.finish({a.null(), list, cls});
         })},
        {"class out of range", build([](CfArchive& a) {
             auto& p = a.plist;
             int list = p.dict({{p.str("NS.objects"), p.array({})}, {p.str("$class"), p.uid(9)}});
             return a.finish({a.null(), list});
         })},
        {"no class", build([](CfArchive& a) {
             auto& p = a.plist;
             return a.finish({a.null(), p.dict({{p.str("NS.objects"), p.array({})}})});
         })},
        {"colour without components", build([](CfArchive& a) {
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("UIColor")}});
             return a.finish(
                 {a.null(), p.dict({{p.str("NSColorSpace"), p.integer(2)}, {p.str("$class"), p.uid(2)}}), cls});
         })},
        {"colour with a NaN", build([](CfArchive& a) {
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("UIColor")}});
             int nan = p.real64(std::nan(""));
             return a.finish({a.null(),
                              p.dict({{p.str("UIRed"), nan},
                                      {p.str("UIGreen"), nan},
                                      {p.str("UIBlue"), nan},
                                      {p.str("$class"), p.uid(2)}}),
                              cls});
         })},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.input).status, Status::notArchive) << c.name;
}

TEST(KeyedArchive, NilRootsAndOtherKinds) {
    CfArchive nil;
    // UID 0 is $null, the way an archive stores nil. That is a sound archive without a value, so
    // it gets a status apart from notArchive.
    EXPECT_EQ(decode(nil.finish({nil.null()}, 0)).status, Status::noRoot);

    struct Case {
        const char* name;
        Bytes input;
    };
    auto build = [](auto&& body) {
        CfArchive a;
        return body(a);
    };
    std::vector<Case> cases{
        {"string", build([](CfArchive& a) {
             return a.finish({a.null(), a.plist.str("hello")});
         })},
        {"number", build([](CfArchive& a) {
             return a.finish({a.null(), a.plist.integer(5)});
         })},
        {"dictionary", build([](CfArchive& a) {
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("NSDictionary")}});
             return a.finish({a.null(),
                              p.dict({{p.str("NS.keys"), p.array({})},
                                      {p.str("NS.objects"), p.array({})},
                                      {p.str("$class"), p.uid(2)}}),
                              cls});
         })},
        {"list of texts", build([](CfArchive& a) {
             // UID 3 is the text. The list is well formed, but one element that is not a number
             // turns the whole result into otherKind.
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("NSArray")}});
             return a.finish({a.null(),
                              p.dict({{p.str("NS.objects"), p.array({p.uid(3)})}, {p.str("$class"), p.uid(2)}}), cls,
                              p.str("nominal")});
         })},
        {"list holding itself", build([](CfArchive& a) {
             // This loop runs through UIDs, which the property list stores as plain values. The
             // file therefore parses, unlike the array above that refers to its own slot, and the
             // result is otherKind because the list's element is not a number.
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("NSArray")}});
             return a.finish(
                 {a.null(), p.dict({{p.str("NS.objects"), p.array({p.uid(1)})}, {p.str("$class"), p.uid(2)}}), cls});
         })},
        {"list with a fraction", build([](CfArchive& a) {
             // 2.5 has no integer value, whereas 2.0 is accepted as 2 in the list test above;
             // nothing is rounded.
             auto& p = a.plist;
             int cls = p.dict({{p.str("$classname"), p.str("NSArray")}});
             return a.finish({a.null(),
                              p.dict({{p.str("NS.objects"), p.array({p.uid(3)})}, {p.str("$class"), p.uid(2)}}), cls,
                              p.real64(2.5)});
         })},
    };
    for (const auto& c : cases) {
        auto d = decode(c.input);
        EXPECT_EQ(d.status, Status::otherKind) << c.name;
        EXPECT_FALSE(d.value) << c.name;
    }
}

}  // namespace
}  // namespace sysvane

namespace sysvane::testing_shapes {

// Stored values come from another process: a shape no archiver writes reads as "not an
// archive" before the property-list parser can recurse into it or copy it without end.
TEST(KeyedArchive, RefusesDeepSharedAndHugeShapesBeforeParsing) {
    using namespace sysvane::testing;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The third shape shows why file size is no guide to the work: with two references per level,
    // 20 levels expand 21 objects into 2^20, about a million, nodes.
    const std::vector<Case> refused{
        {"100 000 nested arrays (about 900 KB)", nestedArchive(100000)},
        {"just past the depth limit", nestedArchive(520)},
        {"2^20 nodes from 21 shared objects", sharedArchive(20, 2)},
        {"more objects than the count limit", wideArchive(200001)},
    };
    for (const auto& c : refused)
        EXPECT_EQ(keyed_archive::decode(c.bytes).status, keyed_archive::Status::notArchive) << c.name;

    // Within the limits the same shapes reach the decoder, which reads a list root as
    // something it does not store (no class), but never crashes.
    for (const auto& bytes : {nestedArchive(400), sharedArchive(10, 3), wideArchive(5000)})
        EXPECT_NE(keyed_archive::decode(bytes).status, keyed_archive::Status::ok);

    // A reference cycle (an array holding itself) is refused too.
    PlistBuilder b;
    auto self = b.array({2});  // object 0 refers to object 2, made next, which refers back
    (void)self;
    // Takes number 1, so that the next array becomes object 2, the number already written into the
    // first array. Without it the loop would not close.
    b.integer(1);
    auto loop = b.array({0});
    EXPECT_EQ(keyed_archive::decode(b.archive(loop)).status, keyed_archive::Status::notArchive);
}

}  // namespace sysvane::testing_shapes
