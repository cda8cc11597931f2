// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The exit statuses of the expiry check of a set of certificates, for cron and monitoring, in the
// monitoring-plugin convention. The check itself is jobs/certificate_check.h.
#pragma once

// Exit statuses of the check.
enum class CheckStatus {
    Fine = 0,       // nothing expires within the warning period
    Expiring = 1,   // some expire within it, none has expired
    Expired = 2,    // some have expired, are not yet valid or expire within the critical days
    Unreadable = 3, // a file or folder cannot be read, or the command line is wrong
};
