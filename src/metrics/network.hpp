#pragma once

#include <string_view>

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

// Connection flags and interface byte totals; every call reads afresh.
class NetworkStatus {
public:
    static GenericInfoNetwork connectionFlags(Context& ctx);
    static bool isVpnActive(Context& ctx);
    static DataUsageInfo dataUsageTotals(Context& ctx);

    // A scoped proxy entry of this interface means a tunnel.
    static bool isTunnelName(std::string_view interfaceName);
};

}  // namespace sysvane
