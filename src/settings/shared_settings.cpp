/*
 * Reads typed settings from the app group's suite and puts a default in place of a value that is
 * missing or of an unusable kind. The typed getters fetch through object(), then pass colours
 * through fromData() and numbers through readNumberText(). save() writes to both the suite and the
 * standard domain, but the getters consult the suite alone. No value is cached here, so each
 * getter asks the store again.
 */
#include "settings/shared_settings.hpp"

#include <cmath>

#include "platform/log.hpp"
#include "settings/number_text.hpp"

namespace sysvane {

namespace {
// Built once on first use, so the returned reference stays valid for later callers.
const std::string& groupName() {
    static const std::string name = "group." + std::string(kAppBundleIdentifier);
    return name;
}

// fraction × 100 truncated toward zero, kept within int; a fraction that is not a
// number counts as absent.
std::optional<int> wholePercent(std::optional<double> fraction) {
    // Absent becomes 0 instead of staying empty, so the chart colour is then chosen as for zero
    // percent.
    if (!fraction || std::isnan(*fraction)) return 0;
    double p = std::trunc(*fraction * 100.0);
    // Checked before the cast, which is undefined for a double outside int's range; infinities
    // stop at these bounds too.
    if (p >= 1e9) return 1000000000;
    if (p <= -1e9) return -1000000000;
    return static_cast<int>(p);
}
}  // namespace

std::string appGroupIdentifier() { return groupName(); }

SharedSettings::SharedSettings(platform::Preferences& preferences) : preferences_(&preferences) {}

std::optional<platform::PreferenceValue> SharedSettings::object(std::string_view key) const {
    // A suite that cannot be opened reads the same as an absent key, so callers end up with their
    // defaults.
    auto suite = preferences_->openSuite(groupName());
    if (!suite) return std::nullopt;
    return suite->object(key);
}

std::optional<platform::PreferenceValue> SharedSettings::localObject(std::string_view key) const {
    return preferences_->standard()->object(key);
}

// Text is not interpreted: a stored string "true" or "1" reads as false.
bool SharedSettings::boolValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    // The platform's boolean reading: a boolean, or a number that is not zero.
    if (auto* b = std::get_if<bool>(&*value)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&*value)) return *i != 0;
    if (auto* d = std::get_if<double>(&*value)) return *d != 0.0;
    return false;
}

// The fallback also covers text that does not parse whole, such as "97 %". The result is not
// limited to a range: "-5" comes back as -5, so a caller needing bounds must apply them.
double SharedSettings::readNumberText(std::string_view key, double fallback) const {
    auto value = object(key);
    if (!value) return fallback;
    // A text read hands a stored number over as its text, so a number reads as itself
    // (and a boolean as 1 or 0); dates and data are not text.
    if (auto* s = std::get_if<std::string>(&*value)) return parseNumberText(*s).value_or(fallback);
    if (auto* i = std::get_if<std::int64_t>(&*value)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&*value)) return *d;
    if (auto* b = std::get_if<bool>(&*value)) return *b ? 1.0 : 0.0;
    return fallback;
}

std::optional<ArchivedValue> SharedSettings::fromData(const std::optional<platform::PreferenceValue>& object) {
    if (!object) return std::nullopt;
    const auto* bytes = std::get_if<platform::Bytes>(&*object);
    if (!bytes) return std::nullopt;  // not a byte string: absent, without a word
    auto decoded = keyed_archive::decode(*bytes);
    // Only a malformed archive is logged. The other failures pass quietly through the last return,
    // which relies on value being empty unless the status is ok.
    if (decoded.status == keyed_archive::Status::notArchive) {
        Logga::log("ERRORE in funzione fromData() di Config");
        return std::nullopt;
    }
    // A nil root, or a root of a kind this system does not archive, reads as absent.
    return decoded.value;
}

std::optional<platform::Bytes> SharedSettings::toData(const ArchivedValue& value) {
    auto bytes = keyed_archive::encode(value);
    if (!bytes) Logga::log("ERRORE in funzione toData() di Config");
    return bytes;
}

// The two writes are independent: when the suite cannot be opened, the standard domain still gets
// the value.
void SharedSettings::save(const std::optional<platform::PreferenceValue>& value, std::string_view key) const {
    if (auto suite = preferences_->openSuite(groupName())) suite->set(key, value);
    saveLocal(value, key);
}

void SharedSettings::saveLocal(const std::optional<platform::PreferenceValue>& value, std::string_view key) const {
    preferences_->standard()->set(key, value);
}

std::optional<std::string> SharedSettings::checkedSaveLocal(const std::optional<platform::PreferenceValue>& value,
                                                            std::string_view key) const {
    return preferences_->standard()->checkedSet(key, value);
}

// A valid archive holding a list or a byte string counts as no colour, so the getters below use
// their defaults.
std::optional<ui::Color> SharedSettings::storedColor(std::string_view key) const {
    auto value = fromData(object(key));
    if (!value) return std::nullopt;
    if (auto* color = std::get_if<ui::Color>(&*value)) return *color;
    return std::nullopt;
}

ui::Color SharedSettings::widgetBackgroundAsset() {
    // Dividing by 255.0 keeps the fraction; 28 / 255 in integers would be 0.
    return ui::Color(ui::Rgba{1, 1, 1, 1}, ui::Rgba{28 / 255.0, 28 / 255.0, 30 / 255.0, 1});
}

ui::Color SharedSettings::backgroundColor() const {
    return storedColor(keys::widgetBackgroundColor).value_or(widgetBackgroundAsset());
}

// A fraction of 0.75 becomes 75, which is orange unless a custom colour is stored.
ui::Color SharedSettings::chartsColor(std::optional<double> fraction) const {
    return chartsColorForPercent(wholePercent(fraction));
}

ui::Color SharedSettings::chartsColorForPercent(std::optional<int> percent) const {
    // A stored clear colour means automatic, so it is passed over just like a missing one.
    if (auto color = storedColor(keys::widgetChartsColor); color && *color != ui::system_colors::clear()) return *color;
    return colorForPercentage(percent.value_or(0));
}

// This must stay the same test as in chartsColorForPercent(), or the answer would disagree with
// the colour drawn.
bool SharedSettings::hasCustomChartsColor() const {
    auto color = storedColor(keys::widgetChartsColor);
    return color && *color != ui::system_colors::clear();
}

ui::Color SharedSettings::labelsColor() const {
    return storedColor(keys::widgetLabelsColor).value_or(ui::system_colors::label());
}

ui::Color SharedSettings::iconsColor() const {
    return storedColor(keys::widgetIconsColor).value_or(ui::system_colors::label());
}

// The sign selects the scale: from zero up, percent is a used share and red lies at the high end;
// below zero it is a negated remaining share and red lies near zero. The scales are not exact
// mirrors: 50 is green but -50 is yellow.
ui::Color SharedSettings::colorForPercentage(int percent) {
    // Made once, on first use, and shared by every thread.
    static const ui::Color orange = *ui::Color::fromHex("FE9226");
    if (percent >= 0) {
        if (percent <= 50) return ui::system_colors::green();
        if (percent <= 67) return ui::system_colors::yellow();
        if (percent <= 83) return orange;
        return ui::system_colors::red();
    }
    // A negated remaining fraction: little remaining is red.
    if (percent >= -16) return ui::system_colors::red();
    // The tests run outward from zero, so each needs one bound: -20 fails the -16 test, passes
    // this one and is orange.
    if (percent >= -33) return orange;
    if (percent >= -50) return ui::system_colors::yellow();
    return ui::system_colors::green();
}

// The 2.0 here and the 97.0 below repeat the fallback texts in the key table, so they change
// together.
double SharedSettings::refreshInterval() const { return readNumberText(keys::refreshSeconds, 2.0); }

double SharedSettings::ramNotificationThreshold() const {
    return readNumberText(keys::usedRamPercentForNotification, 97.0);
}

}  // namespace sysvane
