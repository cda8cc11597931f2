// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "fileio/every_core.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The reading threads: the processors this process may run on.
unsigned ReadingThreads() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

} // namespace

void ForEachOnEveryCore(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const unsigned helpers =
        static_cast<unsigned>(std::min<std::size_t>(ReadingThreads() - 1, count / 8));
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back(run);
    run();
}
