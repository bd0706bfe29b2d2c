// Where the toolkit reports problems it recovers from (an unknown symbol, a bad
// measurement). The embedding program points it at its own log; by default it
// writes to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

void setReporter(std::function<void(const std::string&)> reporter);
void report(const std::string& message);
// Reports `message` only the first time `key` is seen in this process.
void reportOnce(std::string_view key, const std::string& message);

}  // namespace ui
