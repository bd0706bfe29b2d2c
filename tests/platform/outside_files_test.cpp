// Reading outside files with a bound, writing output files whole, escaping outside text,
// and dates that must not wrap.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/files.hpp"
#include "platform/names.hpp"
#include "platform/time_format.hpp"
#include "support/run_command.hpp"

namespace sysvane::platform {
namespace {

using sysvane::testing::ScratchDir;

// Returns the message of the FileError that f throws, or a fixed text when f returns normally.
// That text holds neither a path nor a reason, so searching it for one fails the test when nothing
// was thrown. Exceptions of other types pass through and fail the test themselves.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FileError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(OutsideFiles, RefusesWhatIsNotAPlainFileOfBoundedSize) {
    ScratchDir dir;
    // Nobody opens the writing end, so a plain blocking open of this pipe for reading would hang
    // here instead of failing.
    auto fifo = dir.path() / "meminfo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto big = dir.write("big", std::string(5000, 'x'));
    struct Case {
        std::filesystem::path path;
        std::size_t limit;
        std::string says;
    };
    const std::vector<Case> cases{
        {"/dev/zero", kDocumentLimit, "a device, not a regular file"},
        {"/dev/urandom", kDocumentLimit, "a device, not a regular file"},
        {fifo, kDocumentLimit, "a pipe, not a regular file"},  // and the open does not block
        {dir.path(), kDocumentLimit, "a directory, not a file"},
        {big, 4096, "too large"},
        {dir.path() / "missing", kDocumentLimit, "no such file"},
    };
    for (const auto& c : cases) {
        // The message must carry both the path and the reason, since a reason alone would not tell
        // the user which file was meant.
        std::string message = failureOf([&] { readOutsideFile(c.path, c.limit); });
        EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // The limit is inclusive: the same 5000 bytes are refused at 4096 and read in full at 5000.
    EXPECT_EQ(readOutsideFile(big, 5000).size(), 5000u);
}

TEST(OutsideFiles, KernelFilesWithoutASizeStillStopAtTheLimit) {
    // procfs reports size 0: the bound comes from reading, not from stat.
    int fd = ::open("/proc/self/status", O_RDONLY);
    ASSERT_GE(fd, 0);
    bool tooLong = false;
    // The status text is far longer than 16 bytes, so the result is empty rather than a cut-off
    // text, and the flag tells the cause.
    EXPECT_FALSE(readOpenFile(fd, 16, &tooLong));
    EXPECT_TRUE(tooLong);
    // The descriptor was already read from above, yet "Name:" stands at the very start of the
    // status text, so each call has to read from the beginning. The flag is still true from the
    // first call and has to be cleared by this one.
    auto whole = readOpenFile(fd, kKernelFileLimit, &tooLong);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(tooLong);
    EXPECT_NE(whole->find("Name:"), std::string::npos);
    ::close(fd);
}

TEST(OutputFiles, WrittenWholeOrNotAtAll) {
    ScratchDir dir;
    auto target = dir.write("picture.png", "old picture");
    writeFileAtomically(target, "new picture");
    EXPECT_EQ(sysvane::testing::readWhole(target), "new picture");

    // A full device fails loudly (the error names it); a directory is named as one.
    EXPECT_NE(failureOf([] { writeFileAtomically("/dev/full", std::string(100000, 'x')); }).find("/dev/full"),
              std::string::npos);
    EXPECT_NE(failureOf([&] { writeFileAtomically(dir.path(), "x"); }).find("is a directory"), std::string::npos);

    // A folder that cannot be written leaves the old file and no temporary behind.
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        // A folder without write permission takes no new or renamed entries, but an existing file
        // in it could still be overwritten in place. The refusal thus shows that the target is
        // replaced, not rewritten. Root ignores these permissions, hence the condition around
        // this.
        EXPECT_NE(failureOf([&] { writeFileAtomically(target, "newer"); }), "(no error)");
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(sysvane::testing::readWhole(target), "new picture");
    }
    // Only the target may remain; a temporary left in this folder by one of the writes above would
    // make it two.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(OutsideText, ControlCharactersAreEscaped) {
    // ESC and newline get short names, other one-byte controls two hex digits, and U+009B, two
    // bytes in UTF-8, its code point in braces. That literal is split because a hex escape would
    // otherwise swallow the digits of "31m" as well.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain text: äöü", "plain text: äöü"},
        {"\x1b[2J\x1b[31mred", "\\e[2J\\e[31mred"},
        {"line\nforged: ok", "line\\nforged: ok"},
        {"bell\a del\x7f", "bell\\x07 del\\x7f"},
        {"c1 \xc2\x9b"
         "31m",
         "c1 \\u{9b}31m"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(escapeControls(in), out);
}

// Each ill-formed part (a sequence cut short counts once, as Unicode recommends) becomes one
// U+FFFD; the rest stays as it was.
TEST(OutsideText, BytesThatAreNotUtf8AreReplaced) {
    const std::string r = "\xef\xbf\xbd";
    // A sequence counts as cut short only while its bytes could still begin a valid character. E2
    // 9C could, so both become one mark; 80 can never follow E0, so E0 80 AF gives three. The NUL
    // case passes its length, 3 + 1 + 6 = 10, because a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80"},
        {"\xff\xfe", r + r},
        {"data\xe9", "data" + r},  // Latin-1
        {"\xc3", r},               // cut short at the end
        {"\xe2\x9c"
         "a",
         r + "a"},                                 // cut short before a plain byte
        {"\x80 stray", r + " stray"},              // a continuation byte alone
        {"\xc0\xaf", r + r},                       // overlong '/'
        {"\xe0\x80\xaf", r + r + r},               // overlong, three bytes
        {"\xed\xa0\x80", r + r + r},               // a surrogate
        {"\xf4\x90\x80\x80", r + r + r + r},       // past U+10FFFF
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF itself
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(validUtf8(in), out) << in;
        // The two functions must agree: a text is valid exactly when replacing leaves it
        // unchanged.
        EXPECT_EQ(isValidUtf8(in), in == out) << in;
    }
}

TEST(Dates, OutsideTheStoredRangeAreRefusedNotWrapped) {
    struct Case {
        const char* text;
        bool parses;
        bool outOfRange;
    };
    // The dates lie on both sides of the limits of a signed 64-bit count of nanoseconds since
    // 1970, which ends on 2262-04-11. Month 13 is malformed, not out of range, so it fails with
    // the flag left false.
    const std::vector<Case> cases{
        {"2262-04-10T00:00:00Z", true, false},  {"1677-09-23T00:00:00Z", true, false},
        {"2262-04-12T00:00:00Z", false, true},  {"3000-01-01T00:00:00Z", false, true},
        {"1600-01-01T00:00:00Z", false, true},  {"9999-12-31T23:59:59.999+23:59", false, true},
        {"2026-13-01T00:00:00Z", false, false},
    };
    for (const auto& c : cases) {
        bool outOfRange = false;
        auto t = parseRfc3339(c.text, &outOfRange);
        EXPECT_EQ(t.has_value(), c.parses) << c.text;
        EXPECT_EQ(outOfRange, c.outOfRange) << c.text;
        if (t) {
            // Only the ten characters of the date are compared, because formatting adds
            // milliseconds that the input lacks. A wrapped value would show up as a date centuries
            // away.
            EXPECT_EQ(formatRfc3339(*t).substr(0, 10), std::string(c.text).substr(0, 10));
        }
    }
}

TEST(Names, VersionsZonesAndLocales) {
    for (const char* v : {"18", "18.0", "17.4.1"}) EXPECT_TRUE(isVersion(v)) << v;
    // One to three numbers joined by single dots are accepted; a dangling dot, a fourth part, a
    // suffix or a sign is not.
    for (const char* v : {"", "banana", "18.", ".1", "1.2.3.4", "18.0-beta", "-1"}) EXPECT_FALSE(isVersion(v)) << v;
    for (const char* z : {"UTC", "Europe/Berlin", "America/New_York"}) EXPECT_TRUE(knownTimeZone(z)) << z;
    // The last name is a real zone plus a newline, so the match has to cover the whole text.
    for (const char* z : {"", "Mars/Base", "Europe/Berlin\n"}) EXPECT_FALSE(knownTimeZone(z)) << z;
    for (const char* l : {"en_US", "de_DE", "fr", "zh_Hans_CN"}) EXPECT_TRUE(usableLocale(l)) << l;
    // "xx_YY" has the right shape and is still refused, so shape alone does not make a locale
    // usable.
    for (const char* l : {"", "xx_YY", "klingon", "de DE", "../../etc"}) EXPECT_FALSE(usableLocale(l)) << l;
}

}  // namespace
}  // namespace sysvane::platform
