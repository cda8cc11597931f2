// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The export of a certificate with its key under a password, each format against one
// PBKDF2-HMAC-SHA-256 derivation of kPbkdf2Iterations rounds (what one guess at the password
// costs through the encryption); and the PKCS #12 MAC's key derivation against the same, which
// must not be cheaper.
#include "bench_folder.h"

#include "export/certificate_export.h"
#include "support/cert_builder.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <array>
#include <string_view>

namespace {

constexpr std::string_view kPassword = "correct horse battery staple";
const KeyParams kKey = KeyParams::Rsa(2048);

// One derivation of a 32-byte key from the password, as PBES2 makes the key that encrypts.
double Pbkdf2Seconds() {
    const std::array<unsigned char, 16> salt{};
    std::array<unsigned char, 32> key{};
    return Seconds([&] {
        PKCS5_PBKDF2_HMAC(kPassword.data(), static_cast<int>(kPassword.size()), salt.data(),
                          static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data());
        benchmark::DoNotOptimize(key);
    });
}

constexpr std::array<ExportFormat, 3> kFormats{ExportFormat::Pkcs12, ExportFormat::Pkcs12Legacy,
                                               ExportFormat::PemWithKey};

void BM_ExportWithPassword(benchmark::State& state) {
    const ExportFormat format = kFormats[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::string(ExportFormatName(format)));
    const UniqueX509 certificate =
        CertBuilder().Key(kKey).Subject({Attr("2.5.4.3", "web.example")}).Build();
    const SecretBytes password(kPassword);
    ExportInput input;
    input.format = format;
    input.certificate = certificate.get();
    input.key = TestKey(kKey);
    input.password = &password;
    input.friendlyName = "web";
    double exported = 0, pbkdf2 = 0;
    for (auto _ : state) {
        ExportOutput output;
        const double seconds = Seconds([&] { output = BuildExport(input); });
        if (!output.error.empty()) {
            state.SkipWithError("the export failed");
            return;
        }
        exported += seconds;
        state.SetIterationTime(seconds);
        pbkdf2 += Pbkdf2Seconds();
    }
    ReportAgainst(state, "pbkdf2", exported, pbkdf2);
}

// The PKCS #12 MAC key as a reader (or an attacker) derives it: RFC 7292's derivation with
// SHA-256 over kPkcs12MacIterations rounds.
void BM_Pkcs12MacKeyDerivation(benchmark::State& state) {
    std::array<unsigned char, 8> salt{};
    std::array<unsigned char, 32> key{};
    double mac = 0, pbkdf2 = 0;
    for (auto _ : state) {
        const double seconds = Seconds([&] {
            PKCS12_key_gen_utf8(kPassword.data(), static_cast<int>(kPassword.size()), salt.data(),
                                static_cast<int>(salt.size()), PKCS12_MAC_ID, kPkcs12MacIterations,
                                static_cast<int>(key.size()), key.data(), EVP_sha256());
            benchmark::DoNotOptimize(key);
        });
        mac += seconds;
        state.SetIterationTime(seconds);
        pbkdf2 += Pbkdf2Seconds();
    }
    ReportAgainst(state, "pbkdf2", mac, pbkdf2);
}

} // namespace

BENCHMARK(BM_ExportWithPassword)
    ->DenseRange(0, static_cast<int>(kFormats.size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pkcs12MacKeyDerivation)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv);
}
