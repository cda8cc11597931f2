// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Writes the metrics of a check of the given certificate files for node_exporter's textfile
// collector, through the core's own functions: each file read as the check reads it (DER or PEM,
// its first certificate), its outcome described, the text written to OUT atomically.
//
//   quillet_write_check_metrics OUT CERTIFICATE...
// Exit status 0 when OUT was written, 1 (with the reason on standard error) when not.

#include "jobs/monitoring_output.h"
#include "platform/text_codec.h"
#include "records/certificate_expiry.h"
#include "records/file_record.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT CERTIFICATE...\n", argv[0]);
        return 1;
    }
    CheckOutcome outcome;
    outcome.time = std::chrono::system_clock::now();
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        const FileRecord record = ReadFileRecord(path, FileKind::Certificate);
        if (!record.ok() || !record.certificate->validity) {
            outcome.unreadable.push_back({FileNameDisplayText(path), path, record.FaultText()});
            continue;
        }
        const CertificateRecord& certificate = *record.certificate;
        CheckedCertificate checked;
        checked.name = FileNameDisplayText(path);
        checked.path = path;
        checked.subjectCommonName = certificate.subjectCommonName;
        checked.issuerCommonName = certificate.issuerCommonName;
        checked.serial = certificate.serial;
        checked.validity = *certificate.validity;
        checked.daysLeft = DaysLeft(checked.validity, outcome.time);
        checked.state = CheckedStateOf(checked.validity, outcome, false);
        outcome.certificates.push_back(std::move(checked));
    }
    if (const std::error_code error = WritePrometheusFile(argv[1], PrometheusText(outcome))) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    return 0;
}
