// The drawn-picture cache holds at most its budget in bytes, whatever is asked.
#include <gtest/gtest.h>

#include "serve/picture_cache.hpp"

namespace sysvane::host {
namespace {

PictureCache::Bytes bytesOf(std::size_t n, char c = 'x') { return std::make_shared<const std::string>(n, c); }

TEST(PictureCache, KeepsWithinItsBudgetDroppingWhatWasUsedLongestAgo) {
    PictureCache cache(100);
    for (const char* key : {"a", "b", "c"}) {
        ASSERT_EQ(cache.find("P", "1", key), nullptr);
        cache.store("P", "1", key, bytesOf(40, key[0]));
    }
    EXPECT_EQ(cache.bytes(), 80u);  // "a" went to make room for "c"
    EXPECT_EQ(cache.find("P", "1", "a"), nullptr);
    ASSERT_NE(cache.find("P", "1", "b"), nullptr);  // "b" is now the latest used
    ASSERT_EQ(cache.find("Q", "1", "a"), nullptr);
    cache.store("Q", "1", "a", bytesOf(40));  // evicts "c", across placements
    EXPECT_NE(cache.find("P", "1", "b"), nullptr);
    EXPECT_EQ(cache.find("P", "1", "c"), nullptr);
    EXPECT_LE(cache.bytes(), cache.budget());

    // A picture larger than the whole budget is drawn for its caller but not kept.
    cache.store("Q", "1", "huge", bytesOf(101));
    EXPECT_EQ(cache.find("Q", "1", "huge"), nullptr);
    EXPECT_EQ(cache.bytes(), 80u);
    // Storing a key again replaces it, counted once.
    cache.store("Q", "1", "a", bytesOf(10));
    EXPECT_EQ(cache.bytes(), 50u);
}

TEST(PictureCache, ANewBasisDropsAPlacementsPicturesAndAStaleStoreIsIgnored) {
    PictureCache cache(1000);
    cache.find("P", "1", "k");
    cache.store("P", "1", "k", bytesOf(10));
    cache.find("Q", "1", "k");
    cache.store("Q", "1", "k", bytesOf(20));
    EXPECT_EQ(cache.basisWithPictures("P"), "1");

    EXPECT_EQ(cache.find("P", "2", "k"), nullptr);  // a new entry
    EXPECT_EQ(cache.bytes(), 20u);
    EXPECT_EQ(cache.basisWithPictures("P"), std::nullopt);
    cache.store("P", "1", "k", bytesOf(10));  // drawn from the old entry, finished late
    EXPECT_EQ(cache.find("P", "2", "k"), nullptr);
    EXPECT_EQ(cache.placementsWithPictures(), 1u);

    // Pictures that a new entry draws the same carry over to it.
    EXPECT_FALSE(cache.carryOver("Q", "0", "3"));
    EXPECT_TRUE(cache.carryOver("Q", "1", "3"));
    EXPECT_NE(cache.find("Q", "3", "k"), nullptr);

    cache.erase("Q");
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(cache.placementsWithPictures(), 0u);
}

}  // namespace
}  // namespace sysvane::host
