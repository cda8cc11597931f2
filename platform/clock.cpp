// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/clock.h"

#include "platform/service_hook.h"

std::chrono::system_clock::time_point Now() {
    // The hook is looked up on every call, so installing or removing a test clock takes effect at
    // the next call.
    const ClockService* installed = ServiceHook<ClockService>::Installed();
    return installed != nullptr ? installed->Now() : std::chrono::system_clock::now();
}

void SetClockService(ClockService* clock) {
    ServiceHook<ClockService>::Install(clock);
}
