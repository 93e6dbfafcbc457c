#pragma once

// Ownership of handles from C interfaces: a pointer with the function that
// releases it, and a numeric handle (a file descriptor, a registration id)
// with its release function and the value that means none.

#include <memory>
#include <utility>

namespace selvaro::shell {

template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* handle) const {
        Release(handle);
    }
};

template <typename T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

template <typename Id, auto Release, Id None>
class OwnedId {
public:
    OwnedId() = default;
    explicit OwnedId(Id id) : id_(id) {}
    OwnedId(OwnedId&& other) noexcept : id_(std::exchange(other.id_, None)) {}
    OwnedId& operator=(OwnedId&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, None);
        }
        return *this;
    }
    OwnedId(const OwnedId&) = delete;
    OwnedId& operator=(const OwnedId&) = delete;
    ~OwnedId() { reset(); }

    Id get() const { return id_; }
    explicit operator bool() const { return id_ != None; }
    void reset() {
        if (id_ != None) Release(std::exchange(id_, None));
    }

private:
    Id id_ = None;
};

}  // namespace selvaro::shell
