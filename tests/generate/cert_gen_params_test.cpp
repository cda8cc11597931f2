// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "generate/cert_gen_params.h"

#include "generate_test_support.h"

#include <gtest/gtest.h>

// Every text field and the output directory start empty, while keySize starts at 2048 and
// keyAlgorithm at 2, the same values the citation tests expect from MakeNewParams.
TEST(CertGenParams, DefaultsAreEmptyTextRsaAnd2048Bits) {
    const CertGenParams p;
    for (const std::u16string* field :
         {&p.fileName, &p.validDays, &p.countryName, &p.stateOrProvince, &p.locality,
          &p.organizationName, &p.organizationalUnit, &p.commonName, &p.emailAddress, &p.ipAddress,
          &p.serialNumber})
        EXPECT_TRUE(field->empty());
    EXPECT_TRUE(p.outputDirectory.empty());
    EXPECT_EQ(p.keySize, 2048);
    EXPECT_EQ(p.keyAlgorithm, 2);
}

// Changing the copy's name, folder and key size leaves the source as it was, so the copy shares no
// storage with it.
TEST(CertGenParams, ACopyOwnsItsFields) {
    CertGenParams source;
    source.commonName = u"web";
    source.outputDirectory = "/x";
    CertGenParams copy = source;
    copy.commonName += u"2";
    copy.outputDirectory += "y";
    copy.keySize = 4096;
    EXPECT_EQ(source.commonName, u"web");
    EXPECT_EQ(source.outputDirectory.native(), "/x");
    EXPECT_EQ(source.keySize, 2048);
    EXPECT_NE(copy, source);
}

// "/x//y" and "/x/y" name one folder yet compare unequal, because equality goes by the stored
// bytes and not by a normalized path.
TEST(CertGenParams, EqualityComparesTheDirectoryByItsBytes) {
    CertGenParams a, b;
    a.outputDirectory = "/x//y";
    b.outputDirectory = "/x/y";
    EXPECT_NE(a, b);
    b.outputDirectory = "/x//y";
    EXPECT_EQ(a, b);
}
