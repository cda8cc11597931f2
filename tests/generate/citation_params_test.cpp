// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "generate/citation_params.h"

#include "generate_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every call gets this as its output directory, so each expected record can hold the same path.
const std::filesystem::path kFolder = "/home/u/.local/share/Morvel/Certificates";

// The list the decoder gives for a fully decoded certificate.
CertPropertyList DecodedCertificate() {
    // Next to the rows a citation carries over are rows it has no field for, the signature
    // algorithm and the URL alternative name, so one list tests both.
    return {
        {u"Signature Algorithm", u"sha256RSA"},
        {u"Alternative Name(URL)", u"urn:0123ABCD:quillet.morvel.example"},
        {u"Alternative Name(IP Address)", u"10.0.0.1"},
        {u"Country Name", u"JP"},
        {u"State or Province Name", u"Tokyo"},
        {u"Locality Name", u"Minato"},
        {u"Organization Name", u"Morvel & Co"},
        {u"Organizational Unit", u"Dev"},
        {u"Common Name", u"web"},
        {u"E-mail Address", u"ops@morvel.example"},
        {u"Key Size", u"4096"},
        {u"Valid Date From", u"2025-04-22 07:43:39"},
        {u"Valid Date To", u"2026-04-22 07:43:39"},
    };
}

// The folder is stored as given: a real path, an empty one, or one with a raw byte and a trailing
// slash. Nothing else differs from a default record.
TEST(MakeNewParams, IsEmptyButForTheFolderKeySizeAndAlgorithm) {
    for (const std::filesystem::path& folder :
         {kFolder, std::filesystem::path(), std::filesystem::path("/d\xff/")}) {
        CertGenParams expected;
        expected.outputDirectory = folder;
        const CertGenParams p = MakeNewParams(folder);
        EXPECT_EQ(p, expected);
        EXPECT_EQ(p.keySize, 2048);
        EXPECT_EQ(p.keyAlgorithm, 2);
    }
}

// Two dates one year apart give validDays "365", "Key Size" becomes the number 4096, and the IP
// alternative name fills ipAddress. The file name, serial number and algorithm keep their
// defaults.
TEST(MakeCitationParams, CarriesTheDecodedFieldsOver) {
    CertGenParams expected;
    expected.validDays = u"365";
    expected.keySize = 4096;
    expected.countryName = u"JP";
    expected.stateOrProvince = u"Tokyo";
    expected.locality = u"Minato";
    expected.organizationName = u"Morvel & Co";
    expected.organizationalUnit = u"Dev";
    expected.commonName = u"web";
    expected.emailAddress = u"ops@morvel.example";
    expected.ipAddress = u"10.0.0.1";
    expected.outputDirectory = kFolder;
    EXPECT_EQ(MakeCitationParams(DecodedCertificate(), kFolder), expected);
}

// A list with only a File Type row, whatever its value, or with no rows at all, gives exactly what
// MakeNewParams gives for the same folder.
TEST(MakeCitationParams, AKeyOrRequestRowGivesTheNewRecord) {
    for (const std::u16string type : {u"Private Key", u"Certificate Signing Request", u""})
        EXPECT_EQ(MakeCitationParams({{u"File Type", type}}, kFolder), MakeNewParams(kFolder));
    EXPECT_EQ(MakeCitationParams({}, kFolder), MakeNewParams(kFolder));
}

// File name, serial number and key algorithm keep their defaults even when the list names them. An
// Error row does not stop the other rows from being read.
TEST(MakeCitationParams, NeverCarriesFileNameSerialNumberOrAlgorithm) {
    CertPropertyList list = DecodedCertificate();
    list.push_back({u"File Name", u"web.crt"});
    list.push_back({u"fileName", u"web"});
    list.push_back({u"Serial Number", u"0123ABCD"});
    list.push_back({u"Key Algorithm", u"0"});
    list.push_back({u"Error", u"Failed to decode."});
    const CertGenParams p = MakeCitationParams(list, kFolder);
    EXPECT_EQ(p.fileName, u"");
    EXPECT_EQ(p.serialNumber, u"");
    EXPECT_EQ(p.keyAlgorithm, 2);
    EXPECT_EQ(p.outputDirectory.native(), kFolder.native());
}

// Values are copied without trimming or escaping: outer spaces, quotes, a tab, an accented letter
// and 200 more characters all survive, and so does the space before the IP text.
TEST(MakeCitationParams, CopiesValuesUnchanged) {
    const std::u16string odd = u"  A/B \"C\" \u00E9\t" + std::u16string(200, u'x');
    const CertGenParams p = MakeCitationParams(
        {{u"Common Name", odd}, {u"Alternative Name(IP Address)", u" 1.2"}}, kFolder);
    EXPECT_EQ(p.commonName, odd);
    EXPECT_EQ(p.ipAddress, u" 1.2");
}

// A repeated name overwrites the earlier value in list order, so for Key Size the later "2048
// bits" replaces 1024 and its trailing text is ignored.
TEST(MakeCitationParams, TheLastOccurrenceOfANameWins) {
    const CertGenParams p = MakeCitationParams({{u"Common Name", u"first"},
                                                {u"Organizational Unit", u"Unit A"},
                                                {u"Alternative Name(IP Address)", u"10.0.0.1"},
                                                {u"Common Name", u"second"},
                                                {u"Organizational Unit", u"Unit B"},
                                                {u"Alternative Name(IP Address)", u"10.0.0.2"},
                                                {u"Key Size", u"1024"},
                                                {u"Key Size", u"2048 bits"}},
                                               kFolder);
    EXPECT_EQ(p.commonName, u"second");
    EXPECT_EQ(p.organizationalUnit, u"Unit B");
    EXPECT_EQ(p.ipAddress, u"10.0.0.2");
    EXPECT_EQ(p.keySize, 2048);
}

// Names match only with their exact case and spacing. Each row here is off by case or by a
// trailing space, so the record equals a new one.
TEST(MakeCitationParams, IgnoresNamesInOtherLetterCase) {
    const CertPropertyList list{{u"common name", u"a"},
                                {u"COMMON NAME", u"b"},
                                {u"Common name", u"c"},
                                {u"Key size", u"4096"},
                                {u"valid date from", u"2025-04-22 07:43:39"},
                                {u"Valid Date to", u"2026-04-22 07:43:39"},
                                {u"Common Name ", u"d"},
                                {u"country name", u"JP"}};
    EXPECT_EQ(MakeCitationParams(list, kFolder), MakeNewParams(kFolder));
}

// One Key Size text and the number the citation should read from it.
struct KeySizeCase {
    std::u16string value;
    std::int32_t keySize;
};

// googletest prints each parameter through this overload, so a failing case shows its text and not
// the struct's raw bytes.
void PrintTo(const KeySizeCase& c, std::ostream* os) {
    *os << Escaped(c.value);
}

class CitationKeySizeTest : public testing::TestWithParam<KeySizeCase> {};

TEST_P(CitationKeySizeTest, ReadsTheLeadingDecimalNumber) {
    EXPECT_EQ(MakeCitationParams({{u"Key Size", GetParam().value}}, kFolder).keySize,
              GetParam().keySize);
}

// Leading spaces and a sign are accepted, and reading stops at the first non-digit, so "0x400"
// gives 0 and "2048 bits" gives 2048. Text with no leading digits gives 0, and 99999999999 is held
// at 2147483647, the largest int32.
INSTANTIATE_TEST_SUITE_P(Cases, CitationKeySizeTest,
                         testing::Values(KeySizeCase{u"4096", 4096},
                                         KeySizeCase{u"2048 bits", 2048}, KeySizeCase{u"x", 0},
                                         KeySizeCase{u"", 0}, KeySizeCase{u" 1024", 1024},
                                         KeySizeCase{u"-1", -1}, KeySizeCase{u"0x400", 0},
                                         KeySizeCase{u"99999999999", 2147483647}));

// With no Key Size row the record keeps the default 2048.
TEST(MakeCitationParams, WithoutKeySizeKeeps2048) {
    EXPECT_EQ(MakeCitationParams({{u"Common Name", u"web"}}, kFolder).keySize, 2048);
}

// A start and end value; an empty text leaves that property out.
struct SpanCase {
    std::u16string from;
    std::u16string to;
    // The expected validDays text, empty where the citation gives no count.
    std::u16string validDays;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << Escaped(c.from) << " to " << Escaped(c.to);
}

class CitationValidDaysTest : public testing::TestWithParam<SpanCase> {};

TEST_P(CitationValidDaysTest, CountsWholeDaysFromStartToEnd) {
    // The Common Name row keeps the list from being empty even when both dates are left out.
    CertPropertyList list{{u"Common Name", u"web"}};
    if (!GetParam().from.empty())
        list.push_back({u"Valid Date From", GetParam().from});
    if (!GetParam().to.empty())
        list.push_back({u"Valid Date To", GetParam().to});
    // A missing or unreadable start counts from 1601-01-01. From there, 134774 days reach
    // 1970-01-01 and 20565 more reach 2026-04-22, giving 155339. A start of 1600-04-22 or an end
    // of 2026-02-29 is read as no date, and a missing end gives empty text.
    EXPECT_EQ(MakeCitationParams(list, kFolder).validDays, GetParam().validDays);
}

// Whole days are rounded down: ending one second short of a year gives 364, and 2024's leap day
// gives 366. Less than a day gives "0", but an end at or before the start gives empty text. Twenty
// years from 2025-04-22 hold five leap days, so 2045-04-17 is 7305 - 5 = 7300 days on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CitationValidDaysTest,
    testing::Values(SpanCase{u"2025-04-22 07:43:39", u"2026-04-22 07:43:39", u"365"},
                    SpanCase{u"2025-04-22 07:43:39", u"2026-04-22 07:43:38", u"364"},
                    SpanCase{u"2024-01-01 00:00:00", u"2025-01-01 00:00:00", u"366"},
                    SpanCase{u"2025-04-22 07:43:39", u"2025-04-23 07:43:38", u"0"},
                    SpanCase{u"2025-04-22 07:43:39", u"2025-04-22 07:43:40", u"0"},
                    SpanCase{u"2025-04-22 07:43:39", u"2025-04-22 07:43:39", u""},
                    SpanCase{u"2026-04-22 07:43:39", u"2025-04-22 07:43:39", u""},
                    SpanCase{u"2025-04-22 00:00:00", u"2045-04-17 00:00:00", u"7300"},
                    // No start: the count runs from 1601-01-01 00:00:00.
                    SpanCase{u"", u"2026-04-22 07:43:39", u"155339"},
                    SpanCase{u"", u"1970-01-01 00:00:00", u"134774"},
                    SpanCase{u"2025-04-22 07:43:39", u"", u""},
                    // Text after the date still matches and is read from the start.
                    SpanCase{u"2025-04-22 07:43:39 JST", u"2026-04-22 07:43:39 (local time)",
                             u"365"},
                    // A value without the pattern is ignored.
                    SpanCase{u"2025/04/22 07:43:39", u"2026-04-22 07:43:39", u"155339"},
                    SpanCase{u"2025-04-22 07:43:39", u"never", u""},
                    // The pattern after other text, or an impossible date: read as no date.
                    SpanCase{u"from 2025-04-22 07:43:39", u"2026-04-22 07:43:39", u"155339"},
                    SpanCase{u"2025-04-22 07:43:39", u"2026-02-29 07:43:39", u""},
                    SpanCase{u"1600-04-22 07:43:39", u"1970-01-01 00:00:00", u"134774"}));

// An unreadable value does not clear the date before it, so the later "unknown" and "2026/04/22"
// rows are skipped and the first pair still gives 365.
TEST(MakeCitationParams, ADateWithoutThePatternKeepsTheEarlierOne) {
    const CertPropertyList list{{u"Valid Date From", u"2025-04-22 07:43:39"},
                                {u"Valid Date To", u"2026-04-22 07:43:39"},
                                {u"Valid Date From", u"unknown"},
                                {u"Valid Date To", u"2026/04/22"}};
    EXPECT_EQ(MakeCitationParams(list, kFolder).validDays, u"365");
}

// A later readable start replaces the first one a day on, which shortens the span from 365 to 364
// days.
TEST(MakeCitationParams, TheLastDateWithThePatternWins) {
    const CertPropertyList list{{u"Valid Date From", u"2025-04-22 07:43:39"},
                                {u"Valid Date To", u"2026-04-22 07:43:39"},
                                {u"Valid Date From", u"2025-04-23 07:43:39"}};
    EXPECT_EQ(MakeCitationParams(list, kFolder).validDays, u"364");
}

} // namespace
