// The extension's one diagnostic channel: one line per call on standard output.
#pragma once

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace sysvane {

namespace platform {
class Clock;
}

// The thread that runs the main actor calls this once; log lines from it say "|MAIN".
void markMainThread();
bool isMainThread();

class Logga {
public:
    // Level 1, no tag: the form every caller uses.
    static void log(std::string_view message);
    static void log(const char* message) { log(message ? std::string_view(message) : std::string_view("nil")); }
    static void log(const std::string& message) { log(std::string_view(message)); }
    static void log(std::nullopt_t) { log(std::string_view("nil")); }
    template <class T>
    static void log(const std::optional<T>& value) {
        if (value) log(*value);
        else log(std::nullopt);
    }
    template <class T>
    requires std::is_arithmetic_v<T>
    static void log(T value) {
        std::ostringstream out;
        if constexpr (std::is_same_v<T, bool>) out << (value ? "true" : "false");
        else out << value;
        log(std::string_view(out.str()));
    }

    // The line builder behind log(): "[time][D|MAIN] message".
    static std::string format(const std::optional<std::string>& tag, std::string_view message, int level);

    // Where the time and zone come from (the host's platform); null restores the
    // system clock and the process's default zone. Not owned.
    static void setClock(platform::Clock* clock);
    // Where lines go; empty restores standard output. For tests and the host.
    // The sink runs with no lock of the log held and may be called from several
    // threads at once, so it guards its own state. A line logged from inside
    // the sink goes to standard output. Returns once no other thread is still
    // inside the sink it replaces.
    static void setSink(std::function<void(std::string_view line)> sink);
};

}  // namespace sysvane
