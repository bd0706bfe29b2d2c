// While a viewer follows the event stream, a new entry that draws the same
// picture redraws nothing, and the "pictures" event names only what changed.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "cleaning/allocate_memory.hpp"
#include "metrics/cpu.hpp"
#include "platform/main_actor.hpp"
#include "platform/memory_blocks.hpp"
#include "serve/host_service.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"

namespace sysvane::host {
namespace {

using nlohmann::json;

// Memory stays put; the processor gets busier reading after reading (10 %, 30 %, 60 %, 80 %, ...).
constexpr const char* kMovingProcessor = R"({
    "clock": {"now": "2026-03-02T10:00:00Z", "step": 1},
    "cpuLoad": [[0, 0, 100, 0], [10, 0, 190, 0], [40, 0, 260, 0], [100, 0, 300, 0], [180, 0, 320, 0],
                [275, 0, 325, 0], [370, 0, 330, 0], [469, 0, 331, 0]]
})";

// The processor sampler keeps its counters and its last measurement time once per process, and
// holds its result while the clock stands before that time plus a quarter second. A host built
// earlier in this process (another test, its fixture clock at or past this one's) would leave a
// reading that stays cached through the first rounds here: start from the sampler of a new
// process, and leave it so for whoever runs next.
struct FreshProcessorSampler {
    FreshProcessorSampler() { CpuStatus::reset(); }
    ~FreshProcessorSampler() { CpuStatus::reset(); }
};

class PictureChanges : public ::testing::Test {
protected:
    PictureChanges()
        : world(kMovingProcessor, dir.path()),
          cleaner(platform::mainRunLoopTimers(), blocks),
          host(*world.context, CleaningServices{*world.context, cleaner}, io, clock, bus,
               {dir.path(), {}, {}, {}, {}}) {}

    std::vector<json> changedPictures() {
        std::vector<json> out;
        for (const auto& e : bus.recent()) {
            auto j = json::parse(e.data);
            if (j["type"] == "pictures") out.push_back(j["placements"]);
        }
        return out;
    }
    static bool names(const json& list, const std::string& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    }

    FreshProcessorSampler freshSampler;
    testing::TempDir dir;
    testing::FixtureWorld world;
    platform::SimulatedMemoryBlocks blocks;
    AllocateMemory cleaner;
    asio::io_context io;
    ManualClock clock;
    EventBus bus;
    HostService host;
};

TEST_F(PictureChanges, OnlyChangedPicturesAreAnnouncedAndRedrawn) {
    const std::string memory = "WE_RAM-systemSmall", processor = "WE_CPU-systemMedium";
    auto viewer = bus.subscribe();
    host.runDue();
    ASSERT_EQ(changedPictures().size(), 1u);  // nothing drawn yet: every placement is named
    EXPECT_EQ(changedPictures()[0].size(), host.placementsJson().size());
    PictureRequest svg, darkPng;
    darkPng.format = "png";
    darkPng.appearance = ui::Appearance::dark;
    const std::string memoryPicture = host.picture(memory, svg);
    host.picture(memory, darkPng);
    const std::string processorPicture = host.picture(processor, svg);
    ASSERT_EQ(host.drawsDone(), 3u);

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        clock.advance(std::chrono::seconds(2));
        ASSERT_GT(host.runDue(), 0);
        auto changed = changedPictures();
        ASSERT_EQ(changed.size(), static_cast<std::size_t>(round) + 1);
        EXPECT_FALSE(names(changed.back(), memory));
        EXPECT_TRUE(names(changed.back(), processor));
        EXPECT_TRUE(names(changed.back(), "WE_STORAGE-systemSmall"));  // never drawn: the viewer must fetch it

        const std::size_t before = host.drawsDone();
        EXPECT_TRUE(host.picture(memory, svg) == memoryPicture);
        host.picture(memory, darkPng);
        EXPECT_EQ(host.drawsDone(), before);  // carried over, both variants
        EXPECT_TRUE(host.picture(processor, svg) != processorPicture);
        EXPECT_EQ(host.drawsDone(), before + 1);
    }

    // Without a viewer on the stream nothing is laid out ahead; a fetch draws afresh.
    bus.unsubscribe(viewer);
    clock.advance(std::chrono::seconds(2));
    host.runDue();
    EXPECT_EQ(changedPictures().size(), 4u);
    const std::size_t before = host.drawsDone();
    host.picture(memory, svg);
    EXPECT_EQ(host.drawsDone(), before + 1);
}

}  // namespace
}  // namespace sysvane::host
