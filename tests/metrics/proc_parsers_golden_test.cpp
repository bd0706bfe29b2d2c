// Every /proc parser over every /proc file of every captured tree, compared with what the parsers
// read when the trees were captured (tests/data/metrics/parsed/TREE.txt). A rewrite of a parser
// that reads any captured line differently fails here, with the line that differs.
//
// Each parser also reads the other files of its tree: real text it was not made for, which walks
// the paths that refuse a line. SYSVANE_WRITE_PARSED=1 rewrites the files from the parsers of
// the build; do that only when a change of reading is meant, and say why in the commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/parsers.hpp"

namespace sysvane::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kTrees = fs::path(SYSVANE_TEST_DATA_DIR) / "metrics";

std::string wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class T>
std::string orNone(const std::optional<T>& v) {
    return v ? std::to_string(*v) : "none";
}

// What every parser reads from one text, a fact a line.
std::string readings(const std::string& text) {
    std::ostringstream out;
    const Meminfo m = parseMeminfo(text);
    // Every key a line holds, in the file's order, as the lookup of a key nobody names ahead.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto colon = line.find(':'); colon != std::string::npos) {
            const std::string key = line.substr(0, colon);
            out << "meminfo [" << key << "] " << orNone(m.get(key)) << '\n';
        }
    // The keys the memory sampler and the cleaner ask for.
    for (std::string_view key : {"MemTotal", "MemFree", "MemAvailable", "Inactive(file)", "Inactive", "SReclaimable",
                                 "Active", "Unevictable", "SUnreclaim", "KernelStack", "PageTables", "Percpu", "Zswap"})
        out << "figure " << key << ' ' << orNone(m.get(key)) << '\n';
    out << "meminfo empty " << m.empty() << '\n';
    out << "available " << orNone(availableMemory(m)) << '\n';
    if (auto s = vmStatisticsFromMeminfo(m, 4096))
        out << "pages free " << s->free_count << " inactive " << s->inactive_count << " active " << s->active_count
            << " wired " << s->wire_count << " purgeable " << s->purgeable_count << " compressed "
            << s->compressor_page_count << '\n';
    else out << "pages none\n";
    if (auto c = parseCpuLine(text))
        out << "cpu user " << c->user << " system " << c->system << " idle " << c->idle << " nice " << c->nice << '\n';
    else out << "cpu none\n";
    out << "btime " << orNone(parseBootTime(text)) << '\n';
    for (const auto& r : parseNetDev(text))
        out << "netdev [" << r.name << "] " << r.rxBytes << ' ' << r.txBytes << '\n';
    return out.str();
}

std::vector<std::string> capturedTrees() {
    std::vector<std::string> trees;
    for (const auto& entry : fs::directory_iterator(kTrees))
        if (fs::is_directory(entry.path() / "proc")) trees.push_back(entry.path().filename().string());
    std::sort(trees.begin(), trees.end());
    return trees;
}

// Each /proc file of the tree, in name order, under a heading of its path.
std::string treeReadings(const std::string& tree) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kTrees / tree / "proc"))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string out;
    for (const auto& file : files)
        out += "== " + fs::relative(file, kTrees / tree).generic_string() + "\n" + readings(wholeFile(file));
    return out;
}

TEST(ProcParsersGolden, EveryCapturedTreeReadsAsItDid) {
    const auto trees = capturedTrees();
    ASSERT_GE(trees.size(), 4u);  // the trees SOURCES.md lists
    const bool write = std::getenv("SYSVANE_WRITE_PARSED") != nullptr;
    for (const auto& tree : trees) {
        const fs::path golden = kTrees / "parsed" / (tree + ".txt");
        const std::string now = treeReadings(tree);
        if (write) {
            fs::create_directories(golden.parent_path());
            std::ofstream(golden, std::ios::binary) << now;
            continue;
        }
        ASSERT_TRUE(fs::exists(golden)) << golden;
        std::istringstream was(wholeFile(golden)), is(now);
        // Line by line, so a failure names the reading that changed.
        for (int line = 1;; ++line) {
            std::string a, b;
            const bool more = static_cast<bool>(std::getline(was, a)) | static_cast<bool>(std::getline(is, b));
            if (!more) break;
            ASSERT_EQ(a, b) << tree << " line " << line;
        }
    }
}

}  // namespace
}  // namespace sysvane::platform
