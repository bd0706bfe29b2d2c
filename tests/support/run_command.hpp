// Runs the sysvane binary as a user would, capturing both streams and the exit status.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace sysvane::testing {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A scratch folder removed when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sysvane-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        auto file = path_ / name;
        std::ofstream(file) << content;
        return file;
    }

private:
    std::filesystem::path path_;
};

// `arguments` is appended to the binary's path as shell words; quote them yourself.
inline CommandResult runSysvane(const std::string& arguments, const ScratchDir& scratch) {
    auto out = scratch.path() / "stdout";
    auto err = scratch.path() / "stderr";
    std::string command = std::string("'") + SYSVANE_BINARY + "' " + arguments + " >'" + out.string() + "' 2>'" +
                          err.string() + "' </dev/null";
    int raw = std::system(command.c_str());
    CommandResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readWhole(out);
    result.err = readWhole(err);
    return result;
}

}  // namespace sysvane::testing
