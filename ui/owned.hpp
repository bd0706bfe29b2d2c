// One owner for a C library handle (Cairo, Pango, GLib objects): move-only,
// released exactly once by the function the library names for it.
#pragma once

#include <utility>

namespace ui {

template <class T, auto Release>
class Owned {
public:
    Owned() = default;
    explicit Owned(T* p) : p_(p) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Owned() { reset(); }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset(T* p = nullptr) {
        if (p_) Release(p_);
        p_ = p;
    }

private:
    T* p_ = nullptr;
};

}  // namespace ui
