#pragma once

#include "context.hpp"

namespace sysvane {

// The threshold check that opens every timeline request.
void evaluateLocalNotifications(Context& ctx);

}  // namespace sysvane
