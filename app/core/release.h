#pragma once
// Lets go of a large value without holding the calling thread: the value is destroyed on a pool thread. With
// `returnHeap` the allocator then hands the pages that became free back to the system; glibc keeps freed heap in
// its arenas otherwise, so a long history read once would stay in the resident size for good.

#include <QThreadPool>

#include <memory>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline void returnFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

template <class T>
void releaseOffThread(T value, bool returnHeap) {
    // Shared, since the pool copies the callable; only the pool thread drops the last reference.
    auto held = std::make_shared<T>(std::move(value));
    QThreadPool::globalInstance()->start([held = std::move(held), returnHeap]() mutable {
        held.reset();
        if (returnHeap) returnFreedHeap();
    });
}
