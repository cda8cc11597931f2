// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// A clock that stands still until the test moves it.
#pragma once

#include "platform/clock.h"
#include "platform/service_hook.h"

class FakeClock final : public InstalledService<ClockService> {
public:
    explicit FakeClock(std::chrono::system_clock::time_point start) : now(start) {}

    std::chrono::system_clock::time_point Now() const override { return now; }

    std::chrono::system_clock::time_point now;
};
