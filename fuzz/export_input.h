// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What one run of the export fuzzer is given, in one buffer that the fuzzer mutates and the seed
// maker writes: a byte that picks the format, a byte of choices, the password's length (one
// byte) and the certificate file's (two bytes, big-endian), then the password, the certificate
// file's bytes and, filling the rest, the key file's bytes. Any buffer is an input: what a short
// one lacks is empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct ExportFuzzInput {
    std::uint8_t format = 0;  // an index into the formats, modulo their number
    std::uint8_t choices = 0; // kExportWithPassword, kKeyWithPassword
    std::string password;
    std::string certificate;
    std::string key;
};

// The export is protected with the password; else it is not protected.
inline constexpr std::uint8_t kExportWithPassword = 1;
// The key file is opened with the password (an encrypted key); else without one.
inline constexpr std::uint8_t kKeyWithPassword = 2;

inline std::string EncodeExportFuzzInput(const ExportFuzzInput& input) {
    std::string bytes;
    bytes += static_cast<char>(input.format);
    bytes += static_cast<char>(input.choices);
    bytes += static_cast<char>(input.password.size() & 0xFF);
    bytes += static_cast<char>((input.certificate.size() >> 8) & 0xFF);
    bytes += static_cast<char>(input.certificate.size() & 0xFF);
    return bytes + input.password.substr(0, 0xFF) + input.certificate.substr(0, 0xFFFF) + input.key;
}

inline ExportFuzzInput DecodeExportFuzzInput(std::string_view bytes) {
    ExportFuzzInput input;
    const auto byte = [&](std::size_t at) {
        return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : std::uint8_t{0};
    };
    input.format = byte(0);
    input.choices = byte(1);
    const std::size_t passwordLength = byte(2);
    const std::size_t certificateLength = (std::size_t{byte(3)} << 8) | byte(4);
    std::string_view rest = bytes.substr(std::min<std::size_t>(5, bytes.size()));
    const auto take = [&](std::size_t length) {
        const std::string_view part = rest.substr(0, std::min(length, rest.size()));
        rest.remove_prefix(part.size());
        return std::string(part);
    };
    input.password = take(passwordLength);
    input.certificate = take(certificateLength);
    input.key = std::string(rest);
    return input;
}
