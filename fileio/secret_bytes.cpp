// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "fileio/secret_bytes.h"

#include <openssl/crypto.h>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace {

std::size_t PageSize() {
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

// Pages of their own for `bytes` bytes and a final NUL, kept out of core dumps.
char* MapSecret(std::size_t bytes, std::size_t& mapped) {
    const std::size_t page = PageSize();
    mapped = (bytes + 1 + page - 1) / page * page;
    void* memory =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // Where the kernel does not know the advice, the process is still kept from dumping by
    // NoCoreDumps while it holds a key.
    ::madvise(memory, mapped, MADV_DONTDUMP);
    return static_cast<char*>(memory);
}

int g_noDumpHolders = 0;
int g_dumpableBefore = 1;

} // namespace

SecretBytes::SecretBytes(std::string_view bytes) {
    Append(bytes);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity),
      m_mapped(other.m_mapped) {
    other.m_data = nullptr;
    other.m_size = other.m_capacity = other.m_mapped = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        Release();
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mapped, other.m_mapped);
    }
    return *this;
}

SecretBytes::~SecretBytes() {
    Release();
}

void SecretBytes::Release() noexcept {
    if (m_data == nullptr)
        return;
    OPENSSL_cleanse(m_data, m_mapped);
    ::munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = m_capacity = m_mapped = 0;
}

void SecretBytes::Clear() noexcept {
    if (m_data != nullptr)
        OPENSSL_cleanse(m_data, m_capacity + 1);
    m_size = 0;
}

void SecretBytes::Truncate(std::size_t size) noexcept {
    if (size >= m_size)
        return;
    OPENSSL_cleanse(m_data + size, m_size - size);
    m_size = size;
}

void SecretBytes::Append(std::string_view bytes) {
    if (bytes.empty())
        return;
    if (bytes.size() > m_capacity - m_size || m_data == nullptr) {
        // Into new pages; the old ones are cleansed before they are given back.
        const std::size_t wanted = m_size + bytes.size();
        std::size_t mapped = 0;
        char* grown = MapSecret(std::max(wanted, 2 * m_capacity), mapped);
        if (m_size > 0)
            std::memcpy(grown, m_data, m_size);
        const std::size_t size = m_size;
        Release();
        m_data = grown;
        m_size = size;
        m_mapped = mapped;
        m_capacity = mapped - 1;
    }
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    m_data[m_size] = '\0';
}

NoCoreDumps::NoCoreDumps() {
    if (g_noDumpHolders++ == 0) {
        const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        g_dumpableBefore = dumpable < 0 ? 1 : dumpable;
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

NoCoreDumps::~NoCoreDumps() {
    if (--g_noDumpHolders == 0 && g_dumpableBefore != 0)
        ::prctl(PR_SET_DUMPABLE, g_dumpableBefore == 1 ? 1 : 0, 0, 0, 0);
}

bool ProcessDumpable() {
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) > 0;
}

FileReadResult ReadSecretFile(const std::filesystem::path& path, std::size_t maxSize,
                              SecretBytes& bytes) {
    bytes.Clear();
    // One buffer per thread, kept for the next read and cleansed after each.
    thread_local std::string read;
    const FileReadResult result = ReadFileBounded(path, maxSize, read);
    struct CleanseAfter {
        std::string& bytes;
        ~CleanseAfter() {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            bytes.clear();
            if (bytes.capacity() > 64 * 1024)
                std::string().swap(bytes);
        }
    } cleanse{read};
    if (result.ok())
        bytes.Append(read);
    return result;
}
