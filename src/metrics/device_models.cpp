/*
 * Holds the table of known device models and answers questions about the running one.
 * DeviceModel::lookup finds the row whose identifiers include the machine's, or the simulated
 * machine's when there is one, and the description and capability methods then read from that row
 * or fall back to a raw identifier. The three lists name models that lack a feature, so a model
 * must be added to a list to be denied it. Results of both searches are kept, the row behind a
 * mutex for all threads and the list answers separately per thread, which works because the tables
 * are constant.
 */
#include "metrics/device_models.hpp"

#include <algorithm>
#include <array>
#include <mutex>

namespace sysvane {

namespace {

using DF = DeviceFamily;
// Short names that keep the last table column narrow. A row combines them with |, as in W | G, and
// 0 means that none apply.
constexpr unsigned I = kDynamicIsland, W = kWirelessCharging, G = kFiveG, U = kUsbC, S = kStylus;

// Identifiers and product names follow the maker's published lists.
constexpr std::array<DeviceModelRow, 92> kModels{{
    {"iPodTouch5", "iPod5,1", "iPod touch (5th generation)", DF::mediaPlayer, 4.0, 9, 16, 326, 0},
    {"iPodTouch6", "iPod7,1", "iPod touch (6th generation)", DF::mediaPlayer, 4.0, 9, 16, 326, 0},
    {"iPodTouch7", "iPod9,1", "iPod touch (7th generation)", DF::mediaPlayer, 4.0, 9, 16, 326, 0},
    {"iPhone4", "iPhone3,1 iPhone3,2 iPhone3,3", "iPhone 4", DF::phone, 3.5, 2, 3, 326, 0},
    {"iPhone4s", "iPhone4,1", "iPhone 4s", DF::phone, 3.5, 2, 3, 326, 0},
    {"iPhone5", "iPhone5,1 iPhone5,2", "iPhone 5", DF::phone, 4.0, 9, 16, 326, 0},
    {"iPhone5c", "iPhone5,3 iPhone5,4", "iPhone 5c", DF::phone, 4.0, 9, 16, 326, 0},
    {"iPhone5s", "iPhone6,1 iPhone6,2", "iPhone 5s", DF::phone, 4.0, 9, 16, 326, 0},
    {"iPhone6", "iPhone7,2", "iPhone 6", DF::phone, 4.7, 9, 16, 326, 0},
    {"iPhone6Plus", "iPhone7,1", "iPhone 6 Plus", DF::phone, 5.5, 9, 16, 401, 0},
    {"iPhone6s", "iPhone8,1", "iPhone 6s", DF::phone, 4.7, 9, 16, 326, 0},
    {"iPhone6sPlus", "iPhone8,2", "iPhone 6s Plus", DF::phone, 5.5, 9, 16, 401, 0},
    {"iPhone7", "iPhone9,1 iPhone9,3", "iPhone 7", DF::phone, 4.7, 9, 16, 326, 0},
    {"iPhone7Plus", "iPhone9,2 iPhone9,4", "iPhone 7 Plus", DF::phone, 5.5, 9, 16, 401, 0},
    {"iPhoneSE", "iPhone8,4", "iPhone SE", DF::phone, 4.0, 9, 16, 326, 0},
    {"iPhone8", "iPhone10,1 iPhone10,4", "iPhone 8", DF::phone, 4.7, 9, 16, 326, W},
    {"iPhone8Plus", "iPhone10,2 iPhone10,5", "iPhone 8 Plus", DF::phone, 5.5, 9, 16, 401, W},
    {"iPhoneX", "iPhone10,3 iPhone10,6", "iPhone X", DF::phone, 5.8, 9, 19.5, 458, W},
    {"iPhoneXS", "iPhone11,2", "iPhone XS", DF::phone, 5.8, 9, 19.5, 458, W},
    {"iPhoneXSMax", "iPhone11,4 iPhone11,6", "iPhone XS Max", DF::phone, 6.5, 9, 19.5, 458, W},
    {"iPhoneXR", "iPhone11,8", "iPhone XR", DF::phone, 6.1, 9, 19.5, 326, W},
    {"iPhone11", "iPhone12,1", "iPhone 11", DF::phone, 6.1, 9, 19.5, 326, W},
    {"iPhone11Pro", "iPhone12,3", "iPhone 11 Pro", DF::phone, 5.8, 9, 19.5, 458, W},
    {"iPhone11ProMax", "iPhone12,5", "iPhone 11 Pro Max", DF::phone, 6.5, 9, 19.5, 458, W},
    {"iPhoneSE2", "iPhone12,8", "iPhone SE (2nd generation)", DF::phone, 4.7, 9, 16, 326, W},
    {"iPhone12", "iPhone13,2", "iPhone 12", DF::phone, 6.1, 9, 19.5, 460, W | G},
    {"iPhone12Mini", "iPhone13,1", "iPhone 12 mini", DF::phone, 5.4, 9, 19.5, 476, W | G},
    {"iPhone12Pro", "iPhone13,3", "iPhone 12 Pro", DF::phone, 6.1, 9, 19.5, 460, W | G},
    {"iPhone12ProMax", "iPhone13,4", "iPhone 12 Pro Max", DF::phone, 6.7, 9, 19.5, 458, W | G},
    {"iPhone13", "iPhone14,5", "iPhone 13", DF::phone, 6.1, 9, 19.5, 460, W | G},
    {"iPhone13Mini", "iPhone14,4", "iPhone 13 mini", DF::phone, 5.4, 9, 19.5, 476, W | G},
    {"iPhone13Pro", "iPhone14,2", "iPhone 13 Pro", DF::phone, 6.1, 9, 19.5, 460, W | G},
    {"iPhone13ProMax", "iPhone14,3", "iPhone 13 Pro Max", DF::phone, 6.7, 9, 19.5, 458, W | G},
    {"iPhoneSE3", "iPhone14,6", "iPhone SE (3rd generation)", DF::phone, 4.7, 9, 16, 326, W | G},
    {"iPhone14", "iPhone14,7", "iPhone 14", DF::phone, 6.1, 9, 19.5, 460, W | G},
    {"iPhone14Plus", "iPhone14,8", "iPhone 14 Plus", DF::phone, 6.7, 9, 19.5, 458, W | G},
    {"iPhone14Pro", "iPhone15,2", "iPhone 14 Pro", DF::phone, 6.1, 9, 19.5, 460, I | W | G},
    {"iPhone14ProMax", "iPhone15,3", "iPhone 14 Pro Max", DF::phone, 6.7, 9, 19.5, 458, I | W | G},
    {"iPhone15", "iPhone15,4", "iPhone 15", DF::phone, 6.1, 9, 19.5, 460, I | W | G | U},
    {"iPhone15Plus", "iPhone15,5", "iPhone 15 Plus", DF::phone, 6.7, 9, 19.5, 460, I | W | G | U},
    {"iPhone15Pro", "iPhone16,1", "iPhone 15 Pro", DF::phone, 6.1, 9, 19.5, 460, I | W | G | U},
    {"iPhone15ProMax", "iPhone16,2", "iPhone 15 Pro Max", DF::phone, 6.7, 9, 19.5, 460, I | W | G | U},
    {"iPhone16", "iPhone17,3", "iPhone 16", DF::phone, 6.1, 9, 19.5, 460, I | W | G | U},
    {"iPhone16Plus", "iPhone17,4", "iPhone 16 Plus", DF::phone, 6.7, 9, 19.5, 460, I | W | G | U},
    {"iPhone16Pro", "iPhone17,1", "iPhone 16 Pro", DF::phone, 6.3, 9, 19.5, 460, I | W | G | U},
    {"iPhone16ProMax", "iPhone17,2", "iPhone 16 Pro Max", DF::phone, 6.9, 9, 19.5, 460, I | W | G | U},
    {"iPhone16e", "iPhone17,5", "iPhone 16e", DF::phone, 6.1, 9, 19.5, 460, W | G | U},
    {"iPhone17", "iPhone18,3", "iPhone 17", DF::phone, 6.3, 9, 19.5, 460, I | W | G | U},
    {"iPhone17Pro", "iPhone18,1", "iPhone 17 Pro", DF::phone, 6.3, 9, 19.5, 460, I | W | G | U},
    {"iPhone17ProMax", "iPhone18,2", "iPhone 17 Pro Max", DF::phone, 6.9, 9, 19.5, 460, I | W | G | U},
    {"iPhoneAir", "iPhone18,4", "iPhone Air", DF::phone, 6.5, 9, 19.5, 460, I | W | G | U},
    {"iPad2", "iPad2,1 iPad2,2 iPad2,3 iPad2,4", "iPad 2", DF::tablet, 9.7, 3, 4, 132, 0},
    {"iPad3", "iPad3,1 iPad3,2 iPad3,3", "iPad (3rd generation)", DF::tablet, 9.7, 3, 4, 264, 0},
    {"iPad4", "iPad3,4 iPad3,5 iPad3,6", "iPad (4th generation)", DF::tablet, 9.7, 3, 4, 264, 0},
    {"iPadAir", "iPad4,1 iPad4,2 iPad4,3", "iPad Air", DF::tablet, 9.7, 3, 4, 264, 0},
    {"iPadAir2", "iPad5,3 iPad5,4", "iPad Air 2", DF::tablet, 9.7, 3, 4, 264, 0},
    {"iPad5", "iPad6,11 iPad6,12", "iPad (5th generation)", DF::tablet, 9.7, 3, 4, 264, 0},
    {"iPad6", "iPad7,5 iPad7,6", "iPad (6th generation)", DF::tablet, 9.7, 3, 4, 264, S},
    {"iPadAir3", "iPad11,3 iPad11,4", "iPad Air (3rd generation)", DF::tablet, 10.5, 3, 4, 264, S},
    {"iPad7", "iPad7,11 iPad7,12", "iPad (7th generation)", DF::tablet, 10.2, 3, 4, 264, S},
    {"iPad8", "iPad11,6 iPad11,7", "iPad (8th generation)", DF::tablet, 10.2, 3, 4, 264, S},
    {"iPad9", "iPad12,1 iPad12,2", "iPad (9th generation)", DF::tablet, 10.2, 3, 4, 264, S},
    {"iPad10", "iPad13,18 iPad13,19", "iPad (10th generation)", DF::tablet, 10.9, 41, 59, 264, G | U | S},
    {"iPadA16", "iPad15,7 iPad15,8", "iPad (A16)", DF::tablet, 10.9, 41, 59, 264, G | U | S},
    {"iPadAir4", "iPad13,1 iPad13,2", "iPad Air (4th generation)", DF::tablet, 10.9, 41, 59, 264, U | S},
    {"iPadAir5", "iPad13,16 iPad13,17", "iPad Air (5th generation)", DF::tablet, 10.9, 41, 59, 264, G | U | S},
    {"iPadAir11M2", "iPad14,8 iPad14,9", "iPad Air 11-inch (M2)", DF::tablet, 10.9, 59, 41, 264, G | U | S},
    {"iPadAir13M2", "iPad14,10 iPad14,11", "iPad Air 13-inch (M2)", DF::tablet, 12.9, 683, 512, 264, G | U | S},
    {"iPadAir11M3", "iPad15,3 iPad15,4", "iPad Air 11-inch (M3)", DF::tablet, 10.9, 59, 41, 264, G | U | S},
    {"iPadAir13M3", "iPad15,5 iPad15,6", "iPad Air 13-inch (M3)", DF::tablet, 12.9, 683, 512, 264, G | U | S},
    {"iPadMini", "iPad2,5 iPad2,6 iPad2,7", "iPad mini", DF::tablet, 7.9, 3, 4, 163, 0},
    {"iPadMini2", "iPad4,4 iPad4,5 iPad4,6", "iPad mini 2", DF::tablet, 7.9, 3, 4, 326, 0},
    {"iPadMini3", "iPad4,7 iPad4,8 iPad4,9", "iPad mini 3", DF::tablet, 7.9, 3, 4, 326, 0},
    {"iPadMini4", "iPad5,1 iPad5,2", "iPad mini 4", DF::tablet, 7.9, 3, 4, 326, 0},
    {"iPadMini5", "iPad11,1 iPad11,2", "iPad mini (5th generation)", DF::tablet, 7.9, 3, 4, 326, S},
    {"iPadMini6", "iPad14,1 iPad14,2", "iPad mini (6th generation)", DF::tablet, 8.3, 744, 1133, 326, G | U | S},
    {"iPadMiniA17Pro", "iPad16,1 iPad16,2", "iPad mini (A17 Pro)", DF::tablet, 8.3, 744, 1133, 326, G | U | S},
    {"iPadPro9Inch", "iPad6,3 iPad6,4", "iPad Pro (9.7-inch)", DF::tablet, 9.7, 3, 4, 264, S},
    {"iPadPro12Inch", "iPad6,7 iPad6,8", "iPad Pro (12.9-inch)", DF::tablet, 12.9, 3, 4, 264, S},
    {"iPadPro12Inch2", "iPad7,1 iPad7,2", "iPad Pro (12.9-inch) (2nd generation)", DF::tablet, 12.9, 3, 4, 264, S},
    {"iPadPro10Inch", "iPad7,3 iPad7,4", "iPad Pro (10.5-inch)", DF::tablet, 10.5, 3, 4, 264, S},
    {"iPadPro11Inch", "iPad8,1 iPad8,2 iPad8,3 iPad8,4", "iPad Pro (11-inch)", DF::tablet, 11.0, 139, 199, 264, U | S},
    {"iPadPro12Inch3", "iPad8,5 iPad8,6 iPad8,7 iPad8,8", "iPad Pro (12.9-inch) (3rd generation)", DF::tablet, 12.9,
     512, 683, 264, U | S},
    {"iPadPro11Inch2", "iPad8,9 iPad8,10", "iPad Pro (11-inch) (2nd generation)", DF::tablet, 11.0, 139, 199, 264,
     U | S},
    {"iPadPro12Inch4", "iPad8,11 iPad8,12", "iPad Pro (12.9-inch) (4th generation)", DF::tablet, 12.9, 512, 683, 264,
     U | S},
    {"iPadPro11Inch3", "iPad13,4 iPad13,5 iPad13,6 iPad13,7", "iPad Pro (11-inch) (3rd generation)", DF::tablet, 11.0,
     139, 199, 264, G | U | S},
    {"iPadPro12Inch5", "iPad13,8 iPad13,9 iPad13,10 iPad13,11", "iPad Pro (12.9-inch) (5th generation)", DF::tablet,
     12.9, 512, 683, 264, G | U | S},
    {"iPadPro11Inch4", "iPad14,3 iPad14,4", "iPad Pro (11-inch) (4th generation)", DF::tablet, 11.0, 139, 199, 264,
     G | U | S},
    {"iPadPro12Inch6", "iPad14,5 iPad14,6", "iPad Pro (12.9-inch) (6th generation)", DF::tablet, 12.9, 512, 683, 264,
     G | U | S},
    {"iPadPro11M4", "iPad16,3 iPad16,4", "iPad Pro 11-inch (M4)", DF::tablet, 11.0, 605, 417, 264, G | U | S},
    {"iPadPro13M4", "iPad16,5 iPad16,6", "iPad Pro 13-inch (M4)", DF::tablet, 13.0, 4, 3, 264, G | U | S},
    {"homePod", "AudioAccessory1,1 AudioAccessory1,2", "HomePod", DF::speaker, -1.0, 4, 5, -1, 0},
}};

// Entries here and in the next two lists are row keys, the first column of the table, not product
// names or identifiers. A misspelt key still compiles but matches no row, and the model then
// counts as having the feature. The order of entries does not matter.
constexpr std::string_view kWithoutFastCharging[] = {
    "iPhone4",  "iPhone4s",    "iPhone5",      "iPhone5s",  "iPhone5c",    "iPhone6",
    "iPhone6s", "iPhone6Plus", "iPhone6sPlus", "iPhone7",   "iPhone7Plus", "iPhoneSE",
    "iPadMini", "iPadMini2",   "iPadMini3",    "iPadMini4", "iPadAir",     "iPadAir2"};

// DeviceStatus::deviceInfo combines the negated answer with the current radio service, so a model
// absent from this list still reads as without eSIM while no service is found.
constexpr std::string_view kWithoutEsim[] = {
    "iPhone4",     "iPhone4s",     "iPhone5",      "iPhone5s",      "iPhone5c",      "iPhone6",       "iPhone6s",
    "iPhone6Plus", "iPhone6sPlus", "iPhone7",      "iPhone7Plus",   "iPhone8",       "iPhone8Plus",   "iPhoneX",
    "iPhoneSE",    "iPad2",        "iPad3",        "iPad4",         "iPad5",         "iPad6",         "iPad7",
    "iPad8",       "iPad9",        "iPad10",       "iPadAir",       "iPadAir2",      "iPadMini",      "iPadMini2",
    "iPadMini3",   "iPadMini4",    "iPadPro9Inch", "iPadPro10Inch", "iPadPro12Inch", "iPadPro12Inch2"};

constexpr std::string_view kWithoutOled[] = {
    "iPhone4",        "iPhone4s",      "iPhone5",        "iPhone5s",       "iPhone5c",       "iPhone6",
    "iPhone6s",       "iPhone6Plus",   "iPhone6sPlus",   "iPhone7",        "iPhone7Plus",    "iPhone8",
    "iPhone8Plus",    "iPhoneXR",      "iPhoneSE",       "iPhoneSE2",      "iPhoneSE3",      "iPad2",
    "iPad3",          "iPad4",         "iPad5",          "iPad6",          "iPad7",          "iPad8",
    "iPad9",          "iPad10",        "iPadAir",        "iPadAir2",       "iPadAir3",       "iPadAir4",
    "iPadAir5",       "iPadMini",      "iPadMini2",      "iPadMini3",      "iPadMini4",      "iPadMini5",
    "iPadMini6",      "iPadPro9Inch",  "iPadPro10Inch",  "iPadPro11Inch",  "iPadPro11Inch2", "iPadPro11Inch3",
    "iPadPro11Inch4", "iPadPro12Inch", "iPadPro12Inch2", "iPadPro12Inch3", "iPadPro12Inch4", "iPadPro12Inch5",
    "iPadPro12Inch6"};

// Compares whole identifiers, cut at the spaces, so that one which is merely the start of another
// does not match. For "iPhone10,4" the row holding "iPhone10,1 iPhone10,4" is first cut at
// position 10, which fails; 11 characters are dropped and the rest matches. Returns null when the
// table has no such identifier.
const DeviceModelRow* walkForIdentifier(std::string_view identifier) {
    for (const auto& row : kModels) {
        std::string_view ids = row.identifiers;
        while (!ids.empty()) {
            auto space = ids.find(' ');
            // At the last identifier the position is npos, and substr then takes all that is left.
            if (ids.substr(0, space) == identifier) return &row;
            if (space == std::string_view::npos) break;
            ids.remove_prefix(space + 1);
        }
    }
    return nullptr;
}

// Every entry asks for the running machine's row, and a machine the table does not list (any
// PC) walks all of it: the last answer is kept.
const DeviceModelRow* rowForIdentifier(std::string_view identifier) {
    // An empty identifier names no row, and returning here leaves the kept answer for the real
    // machine in place.
    if (identifier.empty()) return nullptr;
    // Guards the two statics below as a pair, so no thread sees the identifier of one lookup with
    // the row of another. The walk also runs under it, which makes a second caller wait for the
    // answer instead of repeating the search.
    static std::mutex mutex;
    static std::string lastIdentifier;
    static const DeviceModelRow* lastRow = nullptr;
    std::lock_guard lock(mutex);
    if (identifier != lastIdentifier) {
        // A null result is kept as well, so an unlisted machine costs one walk, not one per call.
        lastRow = walkForIdentifier(identifier);
        lastIdentifier = identifier;
    }
    // The pointer stays valid after the lock is released, because it points into the constant
    // table and not into the kept state.
    return lastRow;
}

// Returns the first match, which listed relies on when it checks that a row is the one its key
// stands for.
const DeviceModelRow* rowForKey(std::string_view key) {
    for (const auto& row : kModels)
        if (row.key == key) return &row;
    return nullptr;
}

// Whether a key of the list names a model of this description. The table is walked
// once by description (few rows match), not once per key of the list: every entry asks.
// The tables never change and every entry asks the same few questions of the same model, so
// the last answers are kept (per thread, as entries are built on several).
bool listed(std::span<const std::string_view> list, const std::string& description) {
    // One remembered question and its result. The list is identified by its address alone, which
    // is enough for arrays that live as long as the program; a temporary list could reuse an
    // earlier address and get the wrong answer. The null default matches none of the lists, so
    // unused slots are not taken for answers.
    struct Answer {
        const std::string_view* list = nullptr;
        std::string description;
        bool listed = false;
    };
    thread_local std::array<Answer, 4> answers;
    // Counts the answers stored so far; its remainder by four picks the slot, so the oldest is
    // overwritten first. The three lists asked about one model fill slots 0, 1 and 2, the next new
    // question takes slot 3 and the one after it slot 0.
    thread_local std::size_t next = 0;
    for (const auto& a : answers)
        if (a.list == list.data() && a.description == description) return a.listed;
    bool found = false;
    for (const auto& row : kModels) {
        // A model without a row passes its raw identifier as the description, which equals no
        // product name, so the loop ends with found still false.
        if (row.description != description) continue;
        // A key names the first row that carries it, as a lookup by key finds it.
        if (std::find(list.begin(), list.end(), row.key) != list.end() && rowForKey(row.key) == &row) {
            found = true;
            break;
        }
    }
    // Negative answers are stored too; they need the full walk and so gain the most.
    answers[next++ % answers.size()] = Answer{list.data(), description, found};
    return found;
}

}  // namespace

// The span refers to the table itself, so it stays valid for the whole program and copies nothing.
std::span<const DeviceModelRow> deviceModelTable() { return kModels; }

// identifier_ keeps the machine's own identifier even for a simulator, whose wrapped one goes to
// wrapped_ and decides the row. An unknown model is not an error: row_ is null and the methods
// below fall back to the identifiers.
DeviceModel DeviceModel::lookup(std::string_view identifier, const std::optional<std::string>& simulated) {
    DeviceModel model;
    model.identifier_ = std::string(identifier);
    // Presence alone decides, so an empty simulated identifier still gives a simulator, with no
    // row.
    if (simulated) {
        model.simulator_ = true;
        model.wrapped_ = *simulated;
        model.row_ = rowForIdentifier(*simulated);
    } else {
        model.row_ = rowForIdentifier(identifier);
    }
    return model;
}

// Prefers the product name, then the wrapped identifier of a simulator, then the machine's own.
// Simulating "iPhone17,1" gives "Simulator (iPhone 16 Pro)", while an unlisted "iPhone99,9" run
// directly gives just "iPhone99,9".
std::string DeviceModel::description() const {
    std::string own = row_ ? std::string(row_->description) : simulator_ ? wrapped_ : identifier_;
    return simulator_ ? "Simulator (" + own + ")" : own;
}

std::string DeviceModel::safeDescription() const {
    // Product names may carry no-break spaces and non-breaking hyphens; the safe form uses plain ones.
    std::string in = description(), out;
    // Works on UTF-8 bytes: a no-break space takes two and a non-breaking hyphen three, so the
    // extra steps of i plus the loop's own skip the whole sequence. Other bytes are copied as they
    // are, which leaves other multi-byte characters intact.
    for (std::size_t i = 0; i < in.size(); ++i) {
        // The comparison stops at the end of the string, so a sequence cut short there does not
        // match and nothing is read past the end.
        if (in.compare(i, 2, "\xC2\xA0") == 0) {
            out += ' ';
            ++i;
        } else if (in.compare(i, 3, "\xE2\x80\x91") == 0) {
            out += '-';
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// A simulator answers with the values of the model it wraps.
bool DeviceModel::withoutFastCharging() const {
    // Uses the row's plain product name, not description(), whose "Simulator (...)" wrapping would
    // match no row. Without a row the identifier goes in, nothing matches, and the answer is
    // false, meaning the feature is presumed present.
    return listed(kWithoutFastCharging, row_ ? std::string(row_->description) : identifier_);
}
bool DeviceModel::withoutEsim() const {
    return listed(kWithoutEsim, row_ ? std::string(row_->description) : identifier_);
}
bool DeviceModel::withoutOled() const {
    // DeviceStatus::displayInfoOf negates this answer, then discards it when no screen is
    // connected.
    return listed(kWithoutOled, row_ ? std::string(row_->description) : identifier_);
}

}  // namespace sysvane
