// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Writes the export fuzzer's seed corpus into a folder (fuzz/export_input.h): certificates and
// their keys of every key type, in DER and PEM, keys in every form the export opens (encrypted
// ones with their password), in every format, with a password and without; and the exports that
// are refused: a key of another certificate, none, an empty password, a password with a NUL.
//
//   quillet_fuzz_export_corpus FOLDER
#include "export_input.h"
#include "seed_corpus.h"
#include "support/cert_builder.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

using Seed = std::pair<std::string, std::function<ExportFuzzInput()>>;

std::vector<Seed> Seeds() {
    const struct {
        const char* name;
        KeyParams key;
    } keys[] = {
        {"ec", KeyParams::Ec("P-256")},
        {"ed25519", KeyParams::Ed25519()},
        {"rsa", KeyParams::Rsa(1024)},
    };
    const char* formats[] = {"pkcs12", "pkcs12-legacy", "pem", "der", "pem-with-key", "fullchain"};
    std::vector<Seed> seeds;
    for (const auto& [keyName, key] : keys) {
        const KeyParams params = key;
        const auto der = [params] {
            CertBuilder builder;
            builder.Key(params).Subject({Attr("2.5.4.3", "web")});
            // Ed25519 signs without a separate digest.
            if (params.kind == KeyParams::Kind::Ed25519)
                builder.Digest("");
            return builder.BuildDer();
        };
        for (std::uint8_t format = 0; format < std::size(formats); ++format) {
            for (const std::uint8_t choices : {std::uint8_t{0}, kExportWithPassword}) {
                seeds.emplace_back(std::string(keyName) + "-" + formats[format] +
                                       (choices != 0 ? "-password" : ""),
                                   [=] {
                                       return ExportFuzzInput{format, choices, "correct horse",
                                                              der(), PrivateKeyPem(params)};
                                   });
            }
        }
        // The other forms of the files: a PEM certificate, a DER key, an encrypted key.
        seeds.emplace_back(std::string(keyName) + "-pem-certificate-der-key", [=] {
            return ExportFuzzInput{0, kExportWithPassword, "pw", DerToPem(der()),
                                   PrivateKeyDer(params)};
        });
        seeds.emplace_back(std::string(keyName) + "-encrypted-key", [=] {
            return ExportFuzzInput{4, kExportWithPassword | kKeyWithPassword, "key pass", der(),
                                   EncryptedPrivateKeyPem(params, "key pass")};
        });
    }
    const KeyParams ec = KeyParams::Ec("P-256");
    const auto certificate = [ec] { return CertBuilder().Key(ec).BuildDer(); };
    seeds.emplace_back("refused-other-key", [=] {
        return ExportFuzzInput{0, kExportWithPassword, "pw", certificate(),
                               PrivateKeyPem(KeyParams::Ec("P-384"))};
    });
    seeds.emplace_back("refused-no-key", [=] {
        return ExportFuzzInput{1, 0, "", certificate(), ""};
    });
    seeds.emplace_back("refused-empty-password", [=] {
        return ExportFuzzInput{4, kExportWithPassword, "", certificate(), PrivateKeyPem(ec)};
    });
    seeds.emplace_back("refused-nul-password", [=] {
        return ExportFuzzInput{0, kExportWithPassword, "\0secret"s, certificate(),
                               PrivateKeyPem(ec)};
    });
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    return WriteSeedCorpus(argc, argv, [](const SeedWriter& write) {
        for (const auto& seed : Seeds()) {
            write(seed.first + ".bin",
                  MadeSeed(seed.first, [&] { return EncodeExportFuzzInput(seed.second()); }));
        }
    });
}
