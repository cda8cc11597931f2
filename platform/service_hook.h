// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Where the implementation in use of a service interface is held (message boxes, save dialogs,
// the clock): the real one, unless a test installed a fake of its own. A fake derives from
// InstalledService, so that it is in place exactly as long as it lives.
#pragma once

template <typename Service> class ServiceHook {
public:
    // The service a test installed; null when there is none.
    static Service* Installed() { return s_installed; }
    // The service a test installed, or else `real`.
    static Service& Or(Service& real) { return s_installed != nullptr ? *s_installed : real; }
    // Installs `service` (not owned); nullptr goes back to the real one.
    static void Install(Service* service) { s_installed = service; }

private:
    static inline Service* s_installed = nullptr;
};

// A test's fake of `Service`, installed when made and uninstalled when destroyed.
template <typename Service> class InstalledService : public Service {
public:
    InstalledService() { ServiceHook<Service>::Install(this); }
    ~InstalledService() override { ServiceHook<Service>::Install(nullptr); }
    InstalledService(const InstalledService&) = delete;
    InstalledService& operator=(const InstalledService&) = delete;
};
