// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The POSIX ACL attribute's bytes: what a valid list holds, that anything else is refused (so
// that the trust rule fails closed), and what a list grants to others. The lists the kernel
// really hands out are read in the folder-trust tests, after the real setfacl.
#include "fileio/posix_acl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uid_t kUser = 1000;

// The attribute's bytes for `entries`, with `version` in the header.
std::vector<unsigned char> Bytes(const std::vector<AclEntry>& entries, std::uint32_t version = 2) {
    std::vector<unsigned char> bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    put(version, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return bytes;
}

const std::vector<AclEntry> kMinimal = {
    {kAclUserObj, 7, 0xFFFFFFFF}, {kAclGroupObj, 5, 0xFFFFFFFF}, {kAclOther, 0, 0xFFFFFFFF}};

TEST(PosixAcl, ReadsAValidList) {
    std::vector<AclEntry> entries;
    ASSERT_TRUE(ParseAcl(Bytes(kMinimal), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].tag, kAclGroupObj);
    EXPECT_EQ(entries[1].permissions, 5u);
}

TEST(PosixAcl, RefusesWhatIsNoValidList) {
    std::vector<unsigned char> truncated = Bytes(kMinimal);
    truncated.pop_back();
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only, short", {2, 0, 0}},
        {"truncated entry", truncated},
        {"another version", Bytes(kMinimal, 1)},
        {"unknown tag", Bytes({{0x40, 7, 0}})},
        {"permission beyond rwx", Bytes({{kAclOther, 8, 0}})},
    };
    for (const auto& c : cases) {
        std::vector<AclEntry> entries{{kAclOther, 7, 0}};
        EXPECT_FALSE(ParseAcl(c.bytes, entries)) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
}

TEST(PosixAcl, GrantsToOthersAsTheMaskLimitsThem) {
    const struct {
        const char* what;
        std::vector<AclEntry> entries;
        unsigned all;
        unsigned named;
    } cases[] = {
        {"minimal", kMinimal, 5, 0},
        {"named user, mask rwx", {{kAclUser, 7, 42}, {kAclMask, 7, 0}}, 7, 7},
        {"named user, mask r-x", {{kAclUser, 7, 42}, {kAclMask, 5, 0}}, 5, 5},
        {"the user itself", {{kAclUser, 7, kUser}, {kAclMask, 7, 0}}, 0, 0},
        {"root", {{kAclUser, 7, 0}, {kAclMask, 7, 0}}, 0, 0},
        {"named group", {{kAclGroup, 2, 42}, {kAclMask, 7, 0}}, 2, 2},
        {"owning group masked", {{kAclGroupObj, 7, 0}, {kAclMask, 1, 0}}, 1, 0},
        {"others, never masked", {{kAclOther, 6, 0}, {kAclMask, 0, 0}}, 6, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AclGrantsToOthers(c.entries, kUser), c.all) << c.what;
        EXPECT_EQ(AclGrantsToOthers(c.entries, kUser, AclGrantees::Named), c.named) << c.what;
    }
}

} // namespace
