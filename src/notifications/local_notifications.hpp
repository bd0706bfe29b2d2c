// The memory-use and thermal-state notifications, checked at the start of
// every timeline request and spaced by the dates kept in the own domain.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "context.hpp"
#include "metrics/records.hpp"

namespace sysvane {

// Identifiers built from the one bundle identifier.
std::string ramNotificationIdentifier();          // "notification.<bundle>.ram"
std::string temperatureNotificationIdentifier();  // "notification.<bundle>.temp"
std::string ramNotificationCategory();
std::string temperatureNotificationCategory();
std::string ramNotificationThread();
std::string temperatureNotificationThread();

// The sound resource every notification asks for.
inline constexpr const char* kNotificationSound = "notificationSound.caf";
// The user-information key of the memory-use notification: the unrounded percentage.
inline constexpr const char* kRamInfoKey = "ram_info";
// Seconds from acceptance to delivery.
inline constexpr double kNotificationDelaySeconds = 30;

// Memory use in percent from the breakdown's "used" and "total"; nothing when either is
// missing or the total is not positive, so no warning is built from a figure we lack.
std::optional<double> usedMemoryPercent(const RAMInfo& breakdown);
// The percentage as the body shows it: one decimal, then "%" ("96.5%").
std::string percentText(double percent);
// The lower-cased state name of a thermal state's raw value.
std::string thermalStateName(Context& ctx, int state);

class LocalNotifications {
public:
    // The process-wide instance, made on first use.
    static LocalNotifications& shared();

    // Asks the centre for alert and sound permission and, when granted, submits one request
    // that fires once 30 s later. Returns at once; once the centre has accepted the request its
    // kind's date is stored in the own domain and the acceptance is logged; a failure's text is
    // logged instead and nothing is stored.
    void scheduleNotification(Context& ctx, const std::string& identifier, const std::string& title,
                              const std::string& body, const std::map<std::string, double>& userInfo);

private:
    LocalNotifications() = default;
};

// The threshold check that opens every timeline request.
void evaluateLocalNotifications(Context& ctx);

}  // namespace sysvane
