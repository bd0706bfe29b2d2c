#include "notifications/local_notifications.hpp"

namespace sysvane {

// Nothing to check until threshold notifications exist.
void evaluateLocalNotifications(Context&) {}

}  // namespace sysvane
