// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What holds secrets (passwords, passphrases, a key's bytes, an export that holds a key): the one
// holder, SecretBytes, and the switch that keeps the process out of core dumps while it holds
// key material.
#pragma once

#include "fileio/file_io.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

// Bytes kept in memory of their own, outside core dumps (MADV_DONTDUMP), and cleansed
// (OPENSSL_cleanse) whenever they are replaced, grown out of or released: no copy is ever left
// behind uncleansed. Always followed by a NUL byte, for the calls that take a C string. Move-only.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes);
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes();

    // Cleanses the bytes; the storage is kept for what comes next.
    void Clear() noexcept;
    // Appends `bytes`; storage that is grown out of is cleansed before it is released. Throws
    // std::bad_alloc when no memory can be had.
    void Append(std::string_view bytes);
    // Keeps the first `size` bytes (no more than there are).
    void Truncate(std::size_t size) noexcept;

    std::string_view view() const { return {data(), m_size}; }
    const char* data() const { return m_data != nullptr ? m_data : ""; }
    const char* c_str() const { return data(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The bytes the storage holds room for (beyond which Append moves them).
    std::size_t capacity() const { return m_capacity; }

private:
    void Release() noexcept;

    char* m_data = nullptr;     // pages of their own, mapped for this holder alone
    std::size_t m_size = 0;     // bytes held
    std::size_t m_capacity = 0; // bytes the storage holds, less the final NUL
    std::size_t m_mapped = 0;   // bytes mapped
};

// While one of these exists the process cannot be dumped nor traced by a process of the same user
// (prctl PR_SET_DUMPABLE 0); the last one to go restores what was there before. Made before key
// material is read, and kept until it is released. Made and ended on one thread.
class NoCoreDumps {
public:
    NoCoreDumps();
    ~NoCoreDumps();
    NoCoreDumps(const NoCoreDumps&) = delete;
    NoCoreDumps& operator=(const NoCoreDumps&) = delete;
};

// True when the process may be dumped now (prctl PR_GET_DUMPABLE).
bool ProcessDumpable();

// ReadFileBounded into `bytes`, for a file that holds a secret (a private key): the bytes pass
// through one transient buffer, which is cleansed at once.
FileReadResult ReadSecretFile(const std::filesystem::path& path, std::size_t maxSize,
                              SecretBytes& bytes);
