// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The reports of a check for the monitoring engines operators run, as pure functions of its
// outcome: the monitoring-plugin output (Nagios, Icinga, Zabbix, Sensu), node_exporter's
// textfile-collector format (Prometheus) and its atomic write, and the content of the desktop
// notification. Texts are UTF-8.
#pragma once

#include "jobs/check_outcome.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// "OK", "WARNING", "CRITICAL" or "UNKNOWN": the monitoring-plugin word of a status.
std::string_view PluginStatusWord(CheckStatus status);

// What follows the period of a certificate on its line in every report: "; its issuer ca.crt
// expires first, in 12 days" (or "expired first, 3 days ago") when it has an earlier issuer, then
// "; " and its chain problem when it has one; empty otherwise. Not escaped.
std::u16string CertificateNotes(const CheckedCertificate& certificate);

// The monitoring-plugin output of `outcome`, every line ending in "\n". Exactly one first line:
//   QUILLET <WORD> - <summary> | expiring=N;;;0 expired=N;;;0 unreadable=N;;;0 soonest_days=D;W;C
// where the summary names the count of each state and the soonest certificate
// ("2 expiring, soonest web.crt in 5 days; 0 expired; 0 unreadable"; with chains checked also
// "; 1 chain incomplete or invalid"), D is the days left of the soonest certificate that counts
// and has started ("U" when there is none), W and C are the warning and critical days as the
// plugin guidelines write "at or below" ("@~:30"). Then one line per certificate that needs
// action (NeedsAction), soonest first, with its notes; each file that could not be read; and the
// trust roots that are not fine, left out. Names are escaped as for a terminal, and "|" too, so
// that no name can add a line or performance data.
std::string PluginOutput(const CheckOutcome& outcome);

// The monitoring-plugin output of a check that could not run: "QUILLET UNKNOWN - <message>\n".
std::string PluginUnknownOutput(std::u16string_view message);

// The monitoring-plugin output of a check of a folder that other users can change: the first line
// "QUILLET CRITICAL - <message>" (no performance data: what the folder holds may be theirs), then
// the lines of PluginOutput(outcome) that follow its first.
std::string PluginOutputOfUntrustedFolder(const CheckOutcome& outcome, std::u16string_view message);

// node_exporter's textfile-collector format of `outcome`: for each certificate that counts (a
// Root only when the check did not leave it out) x509_cert_not_before, x509_cert_not_after
// (seconds since 1970-01-01 UTC) and x509_cert_expired (0 or 1) with the labels filepath,
// subject_CN, issuer_CN and serial_number (decimal), as the widely used X.509 certificate
// exporter publishes them; then x509_read_errors and quillet_check_timestamp_seconds. Each metric
// has its "# HELP" and "# TYPE" lines; label values are escaped as the exposition format requires
// (backslash, double quote, newline) and are valid UTF-8. A certificate whose labels repeat
// those of one written before (the same certificate twice in a bundle) is written once: a
// repeated series makes node_exporter drop the metric.
std::string PrometheusText(const CheckOutcome& outcome);

// `serial` (upper-case hexadecimal, "-" in front when negative) in decimal; a serial longer than
// 64 octets, which no certificate authority issues, as "0x" and its hexadecimal.
std::string SerialNumberDecimal(std::string_view serial);

// Writes `text` as `file` all or nothing: a new temporary file in the same folder, with mode 0644
// whatever the umask (node_exporter runs as another user), synced, then renamed to the name,
// which replaces whatever has it (a link is replaced, never written through). The temporary's
// name is hidden and does not end in ".prom", so the collector never reads a partial file.
// Returns the failure, or an empty code.
std::error_code WritePrometheusFile(const std::filesystem::path& file, std::string_view text);

// The desktop notification of a check.
struct CheckNotification {
    std::string summary;
    std::string body; // lines separated by "\n"
    bool critical = false;
};

// The notification of `outcome`, or nothing when no certificate that counts needs action and
// everything could be read. The summary names the most urgent certificate
// ("Quillet: web.crt expires in 3 days"); the body lists the certificates that need action, soonest
// first, each with its days and date (shifted by `utcOffset`) and its notes, then the files that
// could not be read: at most 10 lines, then "and N more". Critical only when a certificate has
// expired or expires within the critical days. Trust roots that the check leaves out are not named.
std::optional<CheckNotification> NotificationOfCheck(const CheckOutcome& outcome,
                                                     std::chrono::seconds utcOffset);
