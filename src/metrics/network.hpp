#pragma once

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

class NetworkStatus {
public:
    static GenericInfoNetwork connectionFlags(Context& ctx);
    static bool isVpnActive(Context& ctx);
    static DataUsageInfo dataUsageTotals(Context& ctx);
};

}  // namespace sysvane
