// sysvane gallery writes a light and a dark sheet as PNG, SVG and layout JSON.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace gallery_command_test {

// Runs the built program through the shell in a temporary directory, then reads back what it wrote
// and checks its exit status. A file that cannot be opened reads as an empty string, so a sheet
// that was not written fails the size or content checks.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(GalleryCommand, WritesBothSheets) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("sysvane-gallery-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "fixture.json") << R"({"locale": "en_US"})";
    std::string cmd = std::string(SYSVANE_BINARY) + " --platform fixture:" + (dir / "fixture.json").string() +
                      " --data-dir " + (dir / "data").string() + " gallery --scale 1 --out " + (dir / "out").string() +
                      " > " + (dir / "stdout").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* appearance : {"light", "dark"}) {
        std::string base = std::string("gallery-") + appearance;
        std::string png = slurp(dir / "out" / (base + ".png"));
        // Checked before substr, which throws on an empty string. A PNG starts with one non-letter
        // byte, so its name is at positions 1 to 3.
        ASSERT_GT(png.size(), 1000u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        EXPECT_NE(slurp(dir / "out" / (base + ".svg")).find("<svg"), std::string::npos);
        auto tree = nlohmann::json::parse(slurp(dir / "out" / (base + ".json")));
        EXPECT_EQ(tree["appearance"], appearance);
        std::string dump = tree.dump();
        for (const char* wanted : {"ProgressViewBarStyle", "CustomAccessoryLinearCapacityStyle",
                                   "battery.100percent.bolt", "barMark", "UpdateWindgetUIIntent", "3.1/5.6 GB"})
            EXPECT_NE(dump.find(wanted), std::string::npos) << wanted;
    }
    std::string listed = slurp(dir / "stdout");
    EXPECT_NE(listed.find("gallery-dark.svg"), std::string::npos);
    // A failed assertion returns earlier and leaves the directory behind.
    std::filesystem::remove_all(dir);
}

TEST(GalleryCommand, RefusesAnUnwritableDirectory) {
    // Directories cannot be created under /proc, even by root.
    std::string cmd = std::string(SYSVANE_BINARY) + " gallery --out /proc/no-such-dir 2>/dev/null >/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
}

}  // namespace gallery_command_test
