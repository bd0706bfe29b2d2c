/*
 * Tells whether headphones are plugged in by querying the ALSA control devices of cards 0 to 31.
 * One vector passes through readCard for each card, which lists the controls, keeps those whose
 * name isHeadphoneJackControl accepts and appends their state. A card that cannot be opened or
 * listed adds nothing, so an empty vector means unknown, not unplugged.
 */
#include "platform/linux/sound_jacks.hpp"

#include <fcntl.h>
#include <sound/asound.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace sysvane::platform {

namespace {

constexpr int kMaxCards = 32;            // the kernel's own limit of sound cards
constexpr unsigned kMaxControls = 4096;  // bounds the listing of a card's controls

// Owns the descriptor, so each early return in readCard closes it; a copy would close it twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The card's headphone jacks: true or false for each that could be read.
void readCard(int card, std::vector<bool>& jacks) {
    const std::string path = "/dev/snd/controlC" + std::to_string(card);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return;

    snd_ctl_elem_list list;
    std::memset(&list, 0, sizeof list);
    // With space still zero this call fills in no ids, only the count that sizes the buffer for
    // the second call.
    if (::ioctl(fd.get(), SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0 || list.count == 0) return;
    std::vector<snd_ctl_elem_id> ids(std::min(list.count, kMaxControls));
    list.offset = 0;
    list.space = static_cast<unsigned>(ids.size());
    list.pids = ids.data();
    if (::ioctl(fd.get(), SNDRV_CTL_IOCTL_ELEM_LIST, &list) < 0) return;

    for (unsigned i = 0; i < list.used && i < ids.size(); ++i) {
        const snd_ctl_elem_id& id = ids[i];
        const char* raw = reinterpret_cast<const char*>(id.name);
        // strnlen bounds the read should the name fill its array without a terminator.
        if (id.iface != SNDRV_CTL_ELEM_IFACE_CARD || !isHeadphoneJackControl({raw, ::strnlen(raw, sizeof id.name)}))
            continue;
        snd_ctl_elem_value value;
        std::memset(&value, 0, sizeof value);
        // A nonzero numid is enough for the kernel to find the control.
        value.id.numid = id.numid;
        if (::ioctl(fd.get(), SNDRV_CTL_IOCTL_ELEM_READ, &value) < 0) continue;
        jacks.push_back(value.value.integer.value[0] != 0);
    }
}

}  // namespace

bool isHeadphoneJackControl(std::string_view name) {
    constexpr std::string_view jack = " Jack";
    // "Headphone Jack" passes, "Headphone Playback Switch" does not; the size test keeps the
    // subtraction from wrapping.
    if (name.size() < jack.size() || name.substr(name.size() - jack.size()) != jack) return false;
    return name.find("Headphone") != std::string_view::npos;
}

std::optional<bool> headphoneJacks() {
    std::vector<bool> jacks;
    for (int card = 0; card < kMaxCards; ++card) readCard(card, jacks);
    if (jacks.empty()) return std::nullopt;
    for (bool in : jacks)
        if (in) return true;
    return false;
}

}  // namespace sysvane::platform
