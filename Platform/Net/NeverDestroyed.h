#pragma once

#include <new>
#include <utility>

namespace vorel::net {

// A value that lives until the process is gone: built on first use like any
// function-local static, but never destroyed. Tables that event loops and
// workers read (algorithm lists, cipher schemes, group primes) are held this
// way, because the static destructors run while the process exits and a
// table destroyed there would be freed under any thread still reading it.
// The value stays reachable through the static storage, so the leak checker
// does not count it.
template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const noexcept { return *std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace vorel::net
