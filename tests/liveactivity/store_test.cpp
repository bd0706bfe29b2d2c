// The activity store: start, update and end in one process and across
// processes, the 8-hour end, the refusals, and a damaged store file.
#include <gtest/gtest.h>

#include <fstream>

#include "liveactivity/activity_store.hpp"
#include "support/run_command.hpp"

namespace sysvane {
namespace {

using namespace std::chrono_literals;
using platform::TimePoint;
using testing::runSysvane;
using testing::ScratchDir;
using Reason = ActivityStoreError::Reason;

// A fixed instant on a whole second. The tests hand the time to each store call instead of waiting
// for it, so eight hours pass at once and sums such as t0 + 123ms compare exactly.
const TimePoint t0 = TimePoint{} + 1'800'000'000s;

// Runs f and hands back the reason carried by the ActivityStoreError it throws. An exception of
// another type is not caught here and fails the test by itself. When f returns normally, the
// failure is recorded first; the storeFault returned after it is only there to satisfy the return
// type, so a caller that expects storeFault still fails.
Reason refusalOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ActivityStoreError& e) {
        return e.reason();
    }
    ADD_FAILURE() << "not refused";
    return Reason::storeFault;
}

TEST(ActivityStore, StartUpdateEndInOneProcess) {
    ScratchDir scratch;
    ActivityStore store(scratch.path() / "data");
    EXPECT_FALSE(store.current(t0));

    ActivityContentState first{{{"used", 1}, {"total", 4}}, false};
    MemoryActivity started = store.start(first, t0 + 123456us);
    EXPECT_EQ(started.startedAt, t0 + 123ms);  // kept to the millisecond
    // Equality with the returned value means that start already hands back the shortened time, not
    // the one it was given; otherwise the reread activity would differ by 456 µs.
    EXPECT_EQ(store.current(t0 + 1s), started);
    EXPECT_EQ(refusalOf([&] { store.start(first, t0 + 2s); }), Reason::alreadyRunning);

    ActivityContentState second{{{"used", 3}, {"total", 4}}, true};
    MemoryActivity updated = store.update(second, t0 + 60s);
    // An update replaces the content state and the update time only. The attributes, which hold
    // the id, and the start time must survive, since the eight hours are counted from the start.
    EXPECT_EQ(updated.attributes, started.attributes);
    EXPECT_EQ(updated.startedAt, started.startedAt);
    EXPECT_EQ(updated.updatedAt, t0 + 60s);
    EXPECT_EQ(store.current(t0 + 61s)->contentState, second);

    // end returns the activity as the last update left it, with no change for the time of the end.
    EXPECT_EQ(store.end(t0 + 120s), updated);
    EXPECT_FALSE(store.current(t0 + 121s));
    EXPECT_EQ(refusalOf([&] { store.end(t0 + 122s); }), Reason::notRunning);
    EXPECT_EQ(refusalOf([&] { store.update(second, t0 + 123s); }), Reason::notRunning);
    // A new activity gets a new id.
    EXPECT_NE(store.start(first, t0 + 200s).attributes.id, started.attributes.id);
}

TEST(ActivityStore, EndsByItselfEightHoursAfterItStarted) {
    ScratchDir scratch;
    ActivityStore store(scratch.path());
    ActivityContentState s{{{"used", 1}, {"total", 4}}, false};
    store.start(s, t0);
    store.update(s, t0 + 7h);  // an update does not extend it
    // The deadline itself belongs to the ended side: one millisecond before it the activity still
    // runs, at exactly 8 h it is over.
    EXPECT_FALSE(store.expireIfDue(t0 + 8h - 1ms));
    EXPECT_TRUE(store.current(t0 + 8h - 1ms));
    EXPECT_FALSE(store.current(t0 + 8h));
    // No expireIfDue call was made at the deadline, so it is current that dropped the expired
    // activity and its file.
    EXPECT_FALSE(std::filesystem::exists(store.file()));
    // The result tells whether this call ended something. Nothing is left to end here, so it is
    // false although the time is long past.
    EXPECT_FALSE(store.expireIfDue(t0 + 9h));

    store.start(s, t0 + 10h);
    // Started at 10 h, so due at exactly 18 h; this time expireIfDue is the first call to meet the
    // deadline.
    EXPECT_TRUE(store.expireIfDue(t0 + 18h));
    // A start after the end of an expired one that nobody noticed is not refused.
    store.start(s, t0 + 20h);
    // The previous start was at 20 h and no call came in between, so start has to notice the
    // expiry at 28 h by itself before it decides whether one is already running.
    EXPECT_NO_THROW(store.start(s, t0 + 28h));
}

TEST(ActivityStore, DamagedStoreIsReportedNotTakenForNone) {
    ScratchDir scratch;
    ActivityStore store(scratch.path());
    // Three kinds of damage: text that is not complete JSON, an object with most of its keys
    // absent, and valid JSON of the wrong type.
    for (const char* text : {"{", R"({"attributes": {"id": "x"}})", "[]"}) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the store reads it.
        std::ofstream(store.file()) << text;
        try {
            store.current(t0);
            ADD_FAILURE() << "read " << text;
        } catch (const ActivityStoreError& e) {
            EXPECT_EQ(e.reason(), Reason::storeFault);
            // The message has to name the file, so that a user can find what is damaged.
            EXPECT_NE(std::string(e.what()).find(store.file().filename().string()), std::string::npos);
        }
    }
    // Larger than any activity could be: refused without loading it.
    std::ofstream(store.file()) << std::string(kMaxActivityDocumentBytes + 10, ' ');
    EXPECT_EQ(refusalOf([&] { store.current(t0); }), Reason::storeFault);
}

// ---- Across processes, through the command line -----------------------------------

class ActivityCommand : public ::testing::Test {
protected:
    void SetUp() override { fixture_ = scratch_.write("fixture.json", fixtureAt("2026-03-02T10:00:00Z")); }
    static std::string fixtureAt(const std::string& now) {
        // Only the clock differs between the fixtures made here. The memory counts are in pages:
        // 196608 free pages of 16384 bytes are 3221225472 bytes.
        return R"({"locale": "en_US", "clock": {"now": ")" + now + R"("}, "pageSize": 16384,
            "physicalMemory": 8589934592,
            "vmStatistics64": {"free_count": 196608, "active_count": 131072, "inactive_count": 65536,
                               "wire_count": 49152, "purgeable_count": 0, "compressor_page_count": 16384}})";
    }
    // Options shared by the commands, placed before the subcommand; the trailing space lets
    // callers append it directly. The data directory is the same whichever fixture is passed, and
    // that is how separate processes meet the same activity while their clocks differ.
    std::string global(const std::filesystem::path& fixture) const {
        return "--platform fixture:'" + fixture.string() + "' --data-dir '" + (scratch_.path() / "data").string() +
               "' ";
    }
    std::string global() const { return global(fixture_); }
    ScratchDir scratch_;
    std::filesystem::path fixture_;
};

TEST_F(ActivityCommand, StartUpdateEndAcrossProcesses) {
    auto started = runSysvane(global() + "activity start --auto-clean --json", scratch_);
    ASSERT_EQ(started.status, 0) << started.err;
    auto a = nlohmann::json::parse(started.out);
    const std::string id = a["attributes"]["id"];
    EXPECT_EQ(a["contentState"]["isAutoCleanRAMActive"], true);
    // No state document was given, so the figures are sampled, and the total is the fixture's
    // physicalMemory.
    EXPECT_EQ(a["contentState"]["RAMInfo"]["total"], 8589934592LL);
    EXPECT_EQ(a["startedAt"], "2026-03-02T10:00:00.000Z");
    EXPECT_EQ(a["endsBy"], "2026-03-02T18:00:00.000Z");

    // A second process sees it and is refused a second start.
    auto again = runSysvane(global() + "activity start", scratch_);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("already running"), std::string::npos) << again.err;
    auto shown = runSysvane(global() + "activity show --json", scratch_);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The same id shows that the refused start did not replace the running activity.
    EXPECT_EQ(nlohmann::json::parse(shown.out)["attributes"]["id"], id);

    // An update from a document, an hour later, in a third process.
    auto later = scratch_.write("later.json", fixtureAt("2026-03-02T11:00:00Z"));
    auto doc = scratch_.write("state.json", R"({"RAMInfo": {"used": 3221225472, "total": 8589934592},
                                               "isAutoCleanRAMActive": false})");
    auto updated = runSysvane(global(later) + "activity update --state '" + doc.string() + "' --json", scratch_);
    ASSERT_EQ(updated.status, 0) << updated.err;
    auto u = nlohmann::json::parse(updated.out);
    EXPECT_EQ(u["attributes"]["id"], id);
    EXPECT_EQ(u["updatedAt"], "2026-03-02T11:00:00.000Z");
    // The document's RAMInfo replaces the stored one as a whole. Were it merged into the sampled
    // figures, more than these two keys would be left.
    EXPECT_EQ(u["contentState"]["RAMInfo"].size(), 2u);

    // The running activity renders in yet another process.
    auto tree = runSysvane(global() + "activity render --presentation compactTrailing --format tree", scratch_);
    ASSERT_EQ(tree.status, 0) << tree.err;
    // 3221225472 of 8589934592 is 37.5 %, and the text cuts the fraction off instead of rounding
    // to 38. The figure comes from the stored document, not from a new sample.
    EXPECT_NE(tree.out.find("\"text\": \"37%\""), std::string::npos) << tree.out;

    // A sampled update keeps the auto-clean switch unless told.
    auto sampled = runSysvane(global(later) + "activity update --auto-clean on --json", scratch_);
    ASSERT_EQ(sampled.status, 0) << sampled.err;
    // The document had set the switch to false, so true can only come from the option.
    EXPECT_EQ(nlohmann::json::parse(sampled.out)["contentState"]["isAutoCleanRAMActive"], true);
    // Without a state document the update samples again, which brings back the full set of ten
    // figures in place of the two.
    EXPECT_EQ(nlohmann::json::parse(sampled.out)["contentState"]["RAMInfo"].size(), 10u);

    auto ended = runSysvane(global() + "activity end", scratch_);
    ASSERT_EQ(ended.status, 0) << ended.err;
    auto none = runSysvane(global() + "activity show", scratch_);
    EXPECT_EQ(none.out, "No activity is running.\n");
    // With --json the absence is printed as null, so the output still parses.
    EXPECT_EQ(runSysvane(global() + "activity show --json", scratch_).out, "null\n");
    EXPECT_EQ(runSysvane(global() + "activity end", scratch_).status, 1);
}

TEST_F(ActivityCommand, EndsByItselfAfterEightHoursSeenFromAnotherProcess) {
    ASSERT_EQ(runSysvane(global() + "activity start", scratch_).status, 0);
    // The activity starts at 10:00:00, so these clocks stand one second before its end and exactly
    // on it.
    auto justBefore = scratch_.write("before.json", fixtureAt("2026-03-02T17:59:59Z"));
    auto after = scratch_.write("after.json", fixtureAt("2026-03-02T18:00:00Z"));
    EXPECT_NE(runSysvane(global(justBefore) + "activity show --json", scratch_).out, "null\n");
    EXPECT_EQ(runSysvane(global(after) + "activity show --json", scratch_).out, "null\n");
    // The expired activity must not block a new start at the same instant.
    EXPECT_EQ(runSysvane(global(after) + "activity start", scratch_).status, 0);
}

TEST_F(ActivityCommand, ConcurrentStartsLeaveExactlyOneActivity) {
    // Eight processes race to start; the lock lets exactly one through.
    auto script = scratch_.write("race.sh", "for i in 1 2 3 4 5 6 7 8; do ( '" + std::string(SYSVANE_BINARY) + "' " +
                                                global() + "activity start >/dev/null 2>&1; echo $? > '" +
                                                scratch_.path().string() + "'/status.$i ) & done; wait\n");
    // The time limit turns a lock that never lets go into a failure: timeout then exits with a
    // nonzero status instead of hanging the run.
    ASSERT_EQ(std::system(("timeout 60 sh '" + script.string() + "'").c_str()), 0);
    int started = 0;
    for (int i = 1; i <= 8; ++i)
        started += testing::readWhole(scratch_.path() / ("status." + std::to_string(i))) == "0\n";
    // None would mean that the racers shut each other out; two or more, that looking for a running
    // activity and storing the new one were not a single step.
    EXPECT_EQ(started, 1);
}

TEST_F(ActivityCommand, BadStateDocumentsAreRefusedWithTheKey) {
    ASSERT_EQ(runSysvane(global() + "activity start", scratch_).status, 0);
    // A byte count must be whole, so 1.5 is refused, and the error gives the full dotted path of
    // the key.
    auto doc = scratch_.write("bad.json", R"({"RAMInfo": {"used": 1.5}, "isAutoCleanRAMActive": false})");
    auto r = runSysvane(global() + "activity update --state '" + doc.string() + "'", scratch_);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"RAMInfo.used\""), std::string::npos) << r.err;
    auto render = runSysvane(global() + "activity render --presentation nowhere --format tree", scratch_);
    EXPECT_EQ(render.status, 1);
    // The refusal of an unknown presentation names valid ones, of which lockScreen is checked.
    EXPECT_NE(render.err.find("lockScreen"), std::string::npos) << render.err;
}

TEST_F(ActivityCommand, RenderAllWritesEveryPresentationAndAPage) {
    auto doc = scratch_.write("state.json", R"({"RAMInfo": {"used": 3221225472, "total": 8589934592, "wire": 1,
        "active": 2, "inactive": 3, "free": 4, "compressor": 5}, "isAutoCleanRAMActive": true})");
    auto out = scratch_.path() / "out";
    // No activity was started in this test: a state document is enough to render from.
    auto r = runSysvane(global() + "activity render --all --state '" + doc.string() + "' --out '" + out.string() + "'",
                        scratch_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* p : {"lockScreen", "compactLeading", "compactTrailing", "minimal", "expanded"})
        for (const char* look : {"light", "dark"}) {
            // Five presentations in two looks, each as a picture and a tree, make twenty files
            // beside the page.
            EXPECT_TRUE(std::filesystem::exists(out / (std::string(p) + "-" + look + ".png"))) << p << look;
            EXPECT_TRUE(std::filesystem::exists(out / (std::string(p) + "-" + look + ".json"))) << p << look;
        }
    std::string html = testing::readWhole(out / "index.html");
    EXPECT_NE(html.find("class=\"island\""), std::string::npos);
    EXPECT_NE(html.find("expanded-dark.png"), std::string::npos);
    // Nothing runs and no state is given: a clear refusal.
    auto none = runSysvane(global() + "activity render --presentation minimal --format tree", scratch_);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no activity is running"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace sysvane
