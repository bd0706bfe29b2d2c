// The small app intents (open the app at a link, refresh a widget) and the
// list of every intent of the extension, by type name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/ram_intents.hpp"
#include "platform/intents.hpp"

namespace sysvane {

class LaunchAppIntent final : public platform::AppIntent {
public:
    LaunchAppIntent() = default;
    explicit LaunchAppIntent(std::string url) : widgetUrl(std::move(url)) {}

    std::optional<std::string> widgetUrl;

    std::string_view typeName() const override { return "LaunchAppIntent"; }
    std::string_view titleKey() const override { return "welcome_TITLE1"; }
    bool isDiscoverable() const override { return false; }
    bool openAppWhenRun() const override { return true; }
    std::vector<platform::IntentParameter> parameters() const override { return {{"widgetUrl", "widgetUrl"}}; }
    bool setParameter(std::string_view name, std::string_view text) override;
    // Opens the link only when it is one of the extension's own deep links;
    // any other text (the system can pass anything) opens nothing and is logged.
    asio::awaitable<platform::IntentResult> perform(platform::IntentHost& host) override;
};

// Completes at once; widget refresh buttons run it so the host rebuilds the widget.
class UpdateWindgetUIIntent final : public platform::AppIntent {
public:
    std::string_view typeName() const override { return "UpdateWindgetUIIntent"; }
    std::string_view titleKey() const override { return "welcome_TITLE0"; }
    bool isDiscoverable() const override { return false; }
    bool openAppWhenRun() const override { return false; }
    asio::awaitable<platform::IntentResult> perform(platform::IntentHost& host) override;
};

// Every intent the extension offers, by type name.
const std::vector<std::string_view>& intentTypeNames();
// A fresh intent of that type; null for an unknown name.
std::unique_ptr<platform::AppIntent> makeIntent(std::string_view typeName, const CleaningServices& services);

}  // namespace sysvane
