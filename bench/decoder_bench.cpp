// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The certificate decoder, one certificate at a time, against d2i_X509 and the same fields.
#include "bench_folder.h"

#include "inspect/openssl_ptr.h"

#include <openssl/pem.h>

#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A sample certificate as a file, read back from the disk cache like a tick reads it.
void BM_DecodeCertificateFile(benchmark::State& state) {
    // The one index picks both the file and its label: index 3 reads host-00003.crt and labels the
    // run with SampleCertificates()[3]; DenseRange below limits it to 0 through 3.
    const auto index = static_cast<std::size_t>(state.range(0));
    const BenchFolder& folder = FolderOf(1000);
    char name[32];
    std::snprintf(name, sizeof name, "host-%05zu.crt", index);
    const fs::path path = folder.folder / name;
    state.SetLabel(SampleCertificates()[index].label);
    // Both decoders are compared once before any timing, so a figure is reported only when they
    // produce equal lists.
    if (ReadCertificateProperties(path) != ReadWithFullDecoder(path)) {
        state.SkipWithError("the decoders give different lists");
        return;
    }
    // Only `decode` becomes the manual iteration time; `obvious` totals the d2i reference over the
    // same iterations and is used only by ReportAgainst.
    double decode = 0, obvious = 0;
    for (auto _ : state) {
        const double seconds =
            Seconds([&] { benchmark::DoNotOptimize(ReadCertificateProperties(path)); });
        decode += seconds;
        state.SetIterationTime(seconds);
        // The reference is timed inside the same iteration but outside SetIterationTime, so it
        // adds no time to the reported figure.
        obvious += Seconds([&] { benchmark::DoNotOptimize(ReadWithFullDecoder(path)); });
    }
    ReportAgainst(state, "d2i", decode, obvious);
}

// Every certificate of the system's store (PEM files of /etc/ssl/certs, as DER), all decoded in
// one pass.
std::vector<std::string> SystemCertificates() {
    std::vector<std::string> certificates;
    std::error_code error;
    // With the error_code overload, a missing or unreadable folder ends the loop without throwing,
    // and the benchmark is then skipped on the empty list.
    for (const auto& entry : fs::directory_iterator("/etc/ssl/certs", error)) {
        if (entry.path().extension() != ".pem")
            continue;
        UniqueBio bio(BIO_new_file(entry.path().c_str(), "r"));
        if (!bio)
            continue;
        UniqueX509 certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate)
            continue;
        // i2d_X509 allocates the DER buffer when `der` starts null; it is freed below whether or
        // not the length was positive.
        unsigned char* der = nullptr;
        const int length = i2d_X509(certificate.get(), &der);
        if (length > 0)
            certificates.emplace_back(reinterpret_cast<const char*>(der),
                                      static_cast<std::size_t>(length));
        OPENSSL_free(der);
    }
    return certificates;
}

void BM_DecodeSystemCertificates(benchmark::State& state) {
    const std::vector<std::string> certificates = SystemCertificates();
    if (certificates.empty()) {
        state.SkipWithError("no certificates in /etc/ssl/certs");
        return;
    }
    // The whole store must decode alike before timing starts; one mismatch skips the benchmark.
    for (const auto& der : certificates) {
        if (DecodeCertificateProperties(der) != DecodeCertificatePropertiesFully(der)) {
            state.SkipWithError("the decoders give different lists");
            return;
        }
    }
    double decode = 0, obvious = 0;
    for (auto _ : state) {
        const double seconds = Seconds([&] {
            for (const auto& der : certificates)
                benchmark::DoNotOptimize(DecodeCertificateProperties(der));
        });
        decode += seconds;
        state.SetIterationTime(seconds);
        obvious += Seconds([&] {
            for (const auto& der : certificates)
                benchmark::DoNotOptimize(DecodeCertificatePropertiesFully(der));
        });
    }
    ReportAgainst(state, "d2i", decode, obvious);
    // The count turns the per-pass time into a per-certificate figure: 40 ms over 200 certificates
    // is 0.2 ms each.
    state.counters["certificates"] = static_cast<double>(certificates.size());
}

} // namespace

BENCHMARK(BM_DecodeCertificateFile)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSystemCertificates)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
