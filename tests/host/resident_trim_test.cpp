#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "serve/resident_trim.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::host {
namespace {

// A trimmed capture of /proc/self/smaps: the program's code (read-only, a file's,
// clean), its relocated read-only data (written once: anonymous pages), a
// writable data segment, the heap and a file mapped shared.
constexpr std::string_view kSmaps =
    "55d0c8a6c000-55d0c9086000 r-xp 0006c000 fe:00 1312           /usr/bin/sysvane\n"
    "Size:               6248 kB\n"
    "Rss:                2032 kB\n"
    "Anonymous:             0 kB\n"
    "VmFlags: rd ex mr mw me rr\n"
    "55d0cb679000-55d0cb6a9000 r--p 02679000 fe:00 1312           /usr/bin/sysvane\n"
    "Rss:                 192 kB\n"
    "Anonymous:           192 kB\n"
    "55d0cb6a9000-55d0cb6b6000 rw-p 026a9000 fe:00 1312           /usr/bin/sysvane\n"
    "Rss:                  20 kB\n"
    "Anonymous:            20 kB\n"
    "55d0cc000000-55d0cc04b000 rw-p 00000000 00:00 0              [heap]\n"
    "Rss:                 300 kB\n"
    "7f52d1600000-7f52d1626000 r--s 00000000 fe:00 99             /var/lib/sysvane/queue.sqlite-shm\n"
    "Rss:                  32 kB\n"
    "7f52d1700000-7f52d1701000 r--p 00000000 00:00 0 \n"
    "Rss:                   4 kB\n";

TEST(ResidentTrim, ReadsEachMappingsRangeKindAndSizes) {
    auto maps = parseResidentMappings(kSmaps);
    ASSERT_EQ(maps.size(), 6u);
    EXPECT_EQ(maps[0].begin, 0x55d0c8a6c000u);
    EXPECT_EQ(maps[0].end, 0x55d0c9086000u);
    EXPECT_EQ(maps[0].offset, 0x6c000u);
    EXPECT_EQ(maps[0].deviceMajor, 0xfeu);
    EXPECT_EQ(maps[0].deviceMinor, 0u);
    EXPECT_EQ(maps[0].inode, 1312u);
    EXPECT_TRUE(maps[0].code);
    EXPECT_FALSE(maps[1].code);
    EXPECT_EQ(maps[1].offset, 0x2679000u);
    struct Want {
        bool fileReadOnly;
        std::size_t rss, anonymous;
    };
    const Want want[] = {{true, 2032, 0}, {true, 192, 192}, {false, 20, 20},
                         {false, 300, 0}, {false, 32, 0},   {false, 4, 0}};
    for (std::size_t i = 0; i < maps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(maps[i].fileReadOnly, want[i].fileReadOnly);
        EXPECT_EQ(maps[i].rssKiB, want[i].rss);
        EXPECT_EQ(maps[i].anonymousKiB, want[i].anonymous);
    }
}

TEST(ResidentTrim, PassesOverLinesItCannotRead) {
    auto maps = parseResidentMappings(
        "Rss: 12 kB\n"                   // before any header
        "zz-10 r-xp 0 fe:00 1 /bin/x\n"  // not hex
        "1000-2000 r-xp 0 fe:00 7 /bin/x\n"
        "Rss: lots kB\n"  // not a number
        "Rss:\n"
        "2000-3000 r\n"  // cut short
        "Rss: 16 kB\n"   // that one's: passed over
        "3000-4000 r-xp 0 fe:00 7 /bin/x\n"
        "Rss: 8 kB");  // no final newline
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].rssKiB, 0u);
    EXPECT_EQ(maps[1].begin, 0x3000u);
    EXPECT_EQ(maps[1].rssKiB, 8u);
}

// On this very process: the trim gives back the pages of a read-only file
// mapping, and the bytes read through it afterwards are still the file's.
TEST(ResidentTrim, LetsGoOfCleanFilePagesAndTheyReadBackTheSame) {
    testing::TempDir dir;
    const std::string path = (dir.path() / "pages").string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string content(1 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    void* map = mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    const auto* bytes = static_cast<const volatile char*>(map);
    long sum = 0;
    for (std::size_t i = 0; i < content.size(); i += 4096) sum += bytes[i];
    EXPECT_NE(sum, 0);

    EXPECT_GE(trimResidentMemory(), content.size());
    EXPECT_EQ(std::memcmp(map, content.data(), content.size()), 0);

    munmap(map, content.size());
    close(fd);
}

}  // namespace
}  // namespace sysvane::host
