#pragma once
// Readers of outside bytes ask here before they make room for what a header declares. A watch
// set on the current thread records the largest request and refuses requests above its cap,
// so that tests and fuzz runs can show that a hostile file is refused before memory is taken.
// Without a watch every request is allowed (the readers' own limits still apply).
#include <cstddef>

namespace imaging {

class AllocationWatch {
public:
    explicit AllocationWatch(std::size_t cap);
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    std::size_t Largest() const { return largest_; }

private:
    friend bool AllocationAllowed(std::size_t bytes);
    std::size_t cap_;
    std::size_t largest_ = 0;
    AllocationWatch* outer_;
};

// Records the request with the thread's watch; false when the watch refuses it.
bool AllocationAllowed(std::size_t bytes);

}  // namespace imaging
