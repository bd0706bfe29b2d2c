#include "metrics/network.hpp"

namespace sysvane {

GenericInfoNetwork NetworkStatus::connectionFlags(Context&) { return {}; }
bool NetworkStatus::isVpnActive(Context&) { return false; }
DataUsageInfo NetworkStatus::dataUsageTotals(Context&) { return {}; }

}  // namespace sysvane
