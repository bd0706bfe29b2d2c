// One non-placeholder entry built through the Linux backend, against the floor: the same kernel
// files read with descriptors kept open, the same directories listed, the same volume and
// interface addresses asked, and nothing else.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "metrics/cpu.hpp"
#include "platform/linux/kernel_files.hpp"
#include "platform/linux/linux_platform.hpp"
#include "timeline/entry.hpp"

namespace {

using sysvane::platform::KernelAccess;

struct Access {
    KernelAccess kind;
    std::string path;
};

// What one entry reads, in order, as the backend reports it.
std::vector<Access> recordOneEntry() {
    std::vector<Access> accesses;
    auto platform = sysvane::platform::makeLinuxPlatform({"/", std::string("en_US")},
                                                         [&](KernelAccess kind, const std::filesystem::path& p) {
                                                             accesses.push_back({kind, p.string()});
                                                         });
    sysvane::Context ctx(*platform, SYSVANE_RESOURCE_DIR);
    sysvane::makeTimelineEntry(ctx, sysvane::DataWidgetToLoadType::ram, false);  // opens what it keeps open
    accesses.clear();
    sysvane::CpuStatus::reset();
    sysvane::platform::endSamplingPasses();
    sysvane::makeTimelineEntry(ctx, sysvane::DataWidgetToLoadType::ram, false);
    sysvane::CpuStatus::reset();
    return accesses;
}

// Every entry measures the processor afresh (the quarter-second cache is emptied) and starts a
// sampling pass of its own, so each iteration does the full work of a widget reload seconds
// after the last. (Directory listings, kept for ten seconds, are still shared: so they are at
// that cadence for four entries in five.)
void BM_EntryBuild(benchmark::State& state) {
    auto platform = sysvane::platform::makeLinuxPlatform({"/", std::string("en_US")});
    sysvane::Context ctx(*platform, SYSVANE_RESOURCE_DIR);
    sysvane::makeTimelineEntry(ctx, sysvane::DataWidgetToLoadType::ram, false);
    for (auto _ : state) {
        sysvane::CpuStatus::reset();
        sysvane::platform::endSamplingPasses();
        auto entry = sysvane::makeTimelineEntry(ctx, sysvane::DataWidgetToLoadType::ram, false);
        benchmark::DoNotOptimize(entry);
    }
    sysvane::CpuStatus::reset();
}
BENCHMARK(BM_EntryBuild)->Unit(benchmark::kMicrosecond);

// Several widgets reloaded within a quarter second: the processor reading comes from the cache.
void BM_EntryBuildCachedProcessor(benchmark::State& state) {
    auto platform = sysvane::platform::makeLinuxPlatform({"/", std::string("en_US")});
    sysvane::Context ctx(*platform, SYSVANE_RESOURCE_DIR);
    sysvane::makeTimelineEntry(ctx, sysvane::DataWidgetToLoadType::ram, false);
    for (auto _ : state) {
        auto entry = sysvane::makeTimelineEntry(ctx, sysvane::DataWidgetToLoadType::ram, false);
        benchmark::DoNotOptimize(entry);
    }
    sysvane::CpuStatus::reset();
}
BENCHMARK(BM_EntryBuildCachedProcessor)->Unit(benchmark::kMicrosecond);

void BM_Floor(benchmark::State& state) {
    const auto accesses = recordOneEntry();
    std::map<std::string, int> fds;
    for (const auto& a : accesses)
        if (a.kind == KernelAccess::file && !fds.contains(a.path)) fds[a.path] = ::open(a.path.c_str(), O_RDONLY);
    std::vector<char> buffer(64 * 1024);
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::size_t files = 0;
    for (const auto& a : accesses) files += a.kind == KernelAccess::file;
    for (auto _ : state) {
        for (const auto& a : accesses) {
            switch (a.kind) {
                case KernelAccess::file: {
                    int fd = fds[a.path];
                    if (fd >= 0) benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), 0));
                    break;
                }
                case KernelAccess::directory: {
                    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(a.path.c_str()), ::closedir);
                    if (dir)
                        while (dirent* e = ::readdir(dir.get())) benchmark::DoNotOptimize(e);
                    break;
                }
                case KernelAccess::volume: {
                    struct statvfs s {};
                    benchmark::DoNotOptimize(::statvfs(a.path.c_str(), &s));
                    break;
                }
                case KernelAccess::address: {
                    ifreq request{};
                    std::strncpy(request.ifr_name, a.path.c_str(), IFNAMSIZ - 1);
                    request.ifr_addr.sa_family = AF_INET;
                    benchmark::DoNotOptimize(::ioctl(socket, SIOCGIFADDR, &request));
                    break;
                }
            }
        }
    }
    for (auto& [path, fd] : fds)
        if (fd >= 0) ::close(fd);
    if (socket >= 0) ::close(socket);
    state.counters["file_reads"] = static_cast<double>(files);
    state.counters["accesses"] = static_cast<double>(accesses.size());
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace
