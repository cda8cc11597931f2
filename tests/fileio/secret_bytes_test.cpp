// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "fileio/secret_bytes.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// The mapping of /proc/self/smaps that holds `address`: its header line and its VmFlags line;
// empty when no mapping holds it.
std::string MappingOf(const void* address) {
    const auto where = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::string found;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream header(line);
        if (line.find("VmFlags:") == 0) {
            if (inside)
                return found + "\n" + line;
            continue;
        }
        if (header >> std::hex >> start >> dash >> end && dash == '-' &&
            line.find(':') > line.find(' ')) {
            inside = start <= where && where < end;
            if (inside)
                found = line;
        }
    }
    return found;
}

TEST(SecretBytesTest, KeptOutOfCoreDumpsAndCleansedWhenClearedOrGrownOutOf) {
    SecretBytes secret("0123456789abcdef");
    EXPECT_EQ(secret.view(), "0123456789abcdef");
    EXPECT_EQ(std::string(secret.c_str()), "0123456789abcdef");
    const std::string mapping = MappingOf(secret.data());
    ASSERT_FALSE(mapping.empty());
    EXPECT_NE(mapping.find(" dd"), std::string::npos) << "not marked MADV_DONTDUMP: " << mapping;

    // Cleared: the same storage, all zero.
    const char* data = secret.data();
    const std::size_t size = secret.size();
    secret.Clear();
    EXPECT_EQ(std::string(data, size), std::string(size, '\0'));
    EXPECT_EQ(secret.data(), data);

    // Grown out of its storage, a byte at a time as a password is read: the old storage is
    // cleansed and given back, so no copy stays anywhere in the process.
    secret.Append("x");
    const char* first = secret.data();
    const std::size_t room = secret.capacity();
    std::string expected = "x";
    while (secret.capacity() == room) {
        secret.Append("y");
        expected += 'y';
    }
    EXPECT_EQ(secret.view(), expected);
    EXPECT_NE(secret.data(), first);
    EXPECT_EQ(MappingOf(first).find(" dd"), std::string::npos)
        << "the storage grown out of is still there: " << MappingOf(first);
    EXPECT_NE(MappingOf(secret.data()).find(" dd"), std::string::npos);

    // Moved: the bytes go with it, the source is empty.
    SecretBytes moved = std::move(secret);
    EXPECT_EQ(moved.view(), expected);
    EXPECT_TRUE(secret.empty()); // NOLINT(bugprone-use-after-move): the state after a move
    moved.Truncate(1);
    EXPECT_EQ(moved.view(), "x");
}

TEST(SecretBytesTest, NoCoreDumpsWhileAnyHolderLives) {
    ASSERT_TRUE(ProcessDumpable());
    {
        const NoCoreDumps outer;
        EXPECT_FALSE(ProcessDumpable());
        {
            const NoCoreDumps inner;
            EXPECT_FALSE(ProcessDumpable());
        }
        EXPECT_FALSE(ProcessDumpable());
    }
    EXPECT_TRUE(ProcessDumpable());
}

} // namespace
