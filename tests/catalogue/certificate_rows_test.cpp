// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_rows.h"
#include "catalogue/default_ignorable_table.h"
#include "catalogue/display_text.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace fs = std::filesystem;

namespace {

// The kind is found by searching the whole path text, with ".crt" tried before ".key" and ".key"
// before ".csr". So "/f/a.crt.key" is a Certificate and "/f/a.key.csr" is a Key. "/f.crt/a.key" is
// a Certificate because the folder's name matches. The match is case-sensitive, so "/f/a.CRT.csr"
// finds no ".crt" and falls to Request.
TEST(CertificateRowsTest, KindIsDecidedBySubstringsOfTheWholePath) {
    struct Case {
        const char* path;
        ListedFileKind kind;
    } cases[] = {
        {"/f/a.crt", ListedFileKind::Certificate}, {"/f/a.crt.key", ListedFileKind::Certificate},
        {"/f/a.key", ListedFileKind::Key},         {"/f/a.key.csr", ListedFileKind::Key},
        {"/f/a.csr", ListedFileKind::Request},     {"/f.crt/a.key", ListedFileKind::Certificate},
        {"/f/a.CRT.csr", ListedFileKind::Request},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindOfListedFile(c.path), c.kind) << c.path;
}

TEST(CertificateRowsTest, KeyAndRequestRowsHaveOneFileTypeEntry) {
    // These paths do not exist, so key and request rows come from the kind alone, without reading
    // the file.
    EXPECT_EQ(PropertiesOfListedFile("/nowhere/a.key"),
              (CertPropertyList{{u"File Type", u"Key File"}}));
    EXPECT_EQ(PropertiesOfListedFile("/nowhere/a.csr"),
              (CertPropertyList{{u"File Type", u"CSR File"}}));
    // A certificate row is decoded; a missing file still yields a list.
    const CertPropertyList missing = PropertiesOfListedFile("/nowhere/a.crt");
    // An unreadable certificate gives exactly one entry, named "Error", rather than an empty list.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].name, u"Error");
}

// A failed read is told by the flag, whatever the text of its "Error" entry: a file that could
// not be opened or read, but not a file that was read and holds no certificate, nor one too
// large to be one.
TEST(CertificateRowsTest, AFailedReadIsFlagged) {
    const TempFolder folder;
    WriteFileBytes(folder.path() / "good.crt", CertBuilder().BuildDer());
    WriteFileBytes(folder.path() / "garbage.crt", "not a certificate");
    // An empty file is grown by resize_file to one byte past kMaxReadFileSize. This makes it too
    // large without writing its contents.
    WriteFileBytes(folder.path() / "large.crt", "");
    fs::resize_file(folder.path() / "large.crt", kMaxReadFileSize + 1);
    // A folder named like a certificate cannot be read as a file. Like the missing path, it counts
    // as a failed read.
    fs::create_directory(folder.path() / "folder.crt");
    const struct {
        const char* name;
        bool readFailed;
    } cases[] = {
        {"good.crt", false},   {"garbage.crt", false}, {"large.crt", false},
        {"missing.crt", true}, {"folder.crt", true},
    };
    for (const auto& c : cases) {
        const ListedFile file = ReadListedFile(folder.path() / c.name, 0);
        EXPECT_EQ(file.readFailed, c.readFailed) << c.name;
    }
}

TEST(CertificateRowsTest, CellsTakeTheLastEntryOfEachNameAndTheWholeFileName) {
    // Names match case-sensitively, so "common name" is a different name. Of the two "Common Name"
    // entries, the later one, "second", fills the cell.
    const CertPropertyList properties = {
        {u"Signature Algorithm", u"SHA256RSA"},
        {u"Common Name", u"first"},
        {u"common name", u"wrong case"},
        {u"Common Name", u"second"},
        {u"Valid Date From", u"2024-01-01 09:00:00"},
        {u"Valid Date To", u"2025-01-01 09:00:00"},
    };
    // The folder components of 200 characters each and the 254-character file name make a path
    // over 650 characters long. The fileName cell must still hold the whole last component.
    const std::string longName(250, 'n');
    const fs::path deep =
        fs::path("/" + std::string(200, 'd')) / std::string(200, 'e') / (longName + ".crt");
    const CertificateRowCells cells = CellsOfRow(deep, properties);
    // A row keeps its list packed; the cells and the list come back the same from it.
    const PackedPropertyList packed(properties);
    EXPECT_EQ(packed.Unpacked(), properties);
    // A packed list must give the same cells as the list it was made from.
    const CertificateRowCells packedCells = CellsOfRow(deep, packed);
    EXPECT_EQ(packedCells.commonName, cells.commonName);
    EXPECT_EQ(packedCells.validTo, cells.validTo);
    EXPECT_EQ(cells.fileName, std::u16string(250, u'n') + u".crt");
    EXPECT_EQ(cells.commonName, u"second");
    EXPECT_EQ(cells.validFrom, u"2024-01-01 09:00:00");
    EXPECT_EQ(cells.validTo, u"2025-01-01 09:00:00");

    const CertificateRowCells keyCells =
        CellsOfRow("/f/caf\xE9.key", CertPropertyList{{u"File Type", u"Key File"}});
    EXPECT_EQ(keyCells.fileName, u"caf\uFFFD.key");
    // A key's list has no Common Name or dates, so those three cells stay empty.
    EXPECT_TRUE(keyCells.commonName.empty());
    EXPECT_TRUE(keyCells.validFrom.empty());
    EXPECT_TRUE(keyCells.validTo.empty());
}

TEST(CertificateRowsTest, APackedListIsTheListItWasMadeFrom) {
    // 70000 is more than 65535, the largest count a 16-bit unit holds.
    const std::u16string huge(70000, u'v'); // longer than one unit can count
    // The explicit length of 12 keeps the embedded NUL and "after". The literal alone would stop
    // at the NUL.
    const std::u16string withNul(u"before\0after", 12);
    for (const CertPropertyList& list : std::vector<CertPropertyList>{
             {},
             {{u"Signature Algorithm", u"SHA256RSA"}, {u"Error", u""}},
             {{u"", u""}, {u"not a name the decoder gives", withNul}, {withNul, huge}},
             {{u"Common Name", huge}, {u"\uFFFF\uFF00", u"\uFF01"}, {u"File Type", u"Key File"}},
         }) {
        const PackedPropertyList packed(list);
        EXPECT_EQ(packed.Unpacked(), list);
        // Packing the unpacked list again must give an equal packed object, so the round trip
        // holds both ways.
        EXPECT_EQ(packed, PackedPropertyList(packed.Unpacked()));
    }
}

TEST(CertificateRowsTest, EveryDefaultIgnorableCodePointIsEscaped) {
    // Every code point against the table made from the Unicode Character Database, read here by
    // a plain scan: escaped exactly when it is default-ignorable, a control character, a
    // line/paragraph separator or a Hangul filler.
    ASSERT_GT(kDefaultIgnorableRanges.size(), 20u);
    std::size_t ignorable = 0;
    // char32_t can hold 0x110000, so the loop ends after U+10FFFF.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // C0 controls, DEL and C1 (0x7F–0x9F), the line and paragraph separators, and four Hangul
        // fillers are escaped on top of the table.
        bool expected = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
                        c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0;
        // There is no break, so a code point inside two overlapping ranges is counted twice in
        // ignorable.
        for (const CodePointRange& range : kDefaultIgnorableRanges) {
            if (c >= range.first && c <= range.last) {
                expected = true;
                ++ignorable;
            }
        }
        if (IsShownAsEscape(c) != expected)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
    // The count checks that the table spans thousands of code points, not only that it has many
    // ranges.
    EXPECT_GT(ignorable, 4000u);
}

TEST(CertificateRowsTest, HiddenCharacterEscapesNameEachOnce) {
    // Visible non-ASCII such as é gives an empty string.
    EXPECT_EQ(HiddenCharacterEscapes(u"plain caf\u00E9"), u"");
    // Each hidden code point is named once, in order of first appearance, joined by single spaces.
    // The second U+202E adds nothing. U+E0041, stored as a surrogate pair, is named by its full
    // code point.
    EXPECT_EQ(HiddenCharacterEscapes(u"BMP CN \u202Eevil"), u"<U+202E>");
    EXPECT_EQ(HiddenCharacterEscapes(u"a\u202Eb\u200Bc\u202E\nd\U000E0041"),
              u"<U+202E> <U+200B> <U+000A> <U+E0041>");
}

TEST(CertificateRowsTest, HiddenAndReorderingCharactersAreShownAsEscapes) {
    // In the cases, a lone surrogate becomes U+FFFD rather than an escape. Text that already reads
    // "<U+202E>" passes through unchanged. The emoji after "emoji" stays, while the variation
    // selectors after the heart are escaped.
    const struct {
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {u"plain text, caf\u00E9 \u65E5\u672C", u"plain text, caf\u00E9 \u65E5\u672C"},
        {u"a\nb\tc\rd", u"a<U+000A>b<U+0009>c<U+000D>d"},
        {std::u16string(u"nul\0x", 5), u"nul<U+0000>x"},
        {u"del\u007F c1\u0085\u009F", u"del<U+007F> c1<U+0085><U+009F>"},
        {u"\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u061C",
         u"<U+200E><U+200F><U+202A><U+202B><U+202C><U+202D><U+202E><U+2066><U+2067><U+2068>"
         u"<U+2069><U+061C>"},
        {u"zero\u200Bwidth\u200C\u200D\u2060\uFEFF",
         u"zero<U+200B>width<U+200C><U+200D><U+2060><U+FEFF>"},
        {u"line\u2028para\u2029", u"line<U+2028>para<U+2029>"},
        {u"tag\U000E0041 emoji \U0001F600", u"tag<U+E0041> emoji \U0001F600"},
        {u"lone \xD800 surrogate", u"lone \uFFFD surrogate"},
        {u"<U+202E> typed literally", u"<U+202E> typed literally"},
        // Default-ignorable code points and the Hangul fillers, which look like nothing.
        {u"web\u00AD.crt", u"web<U+00AD>.crt"},
        {u"\u115F\u1160\u3164\uFFA0", u"<U+115F><U+1160><U+3164><U+FFA0>"},
        {u"a\u034Fb\u17B4c\u180Bd\u2065e", u"a<U+034F>b<U+17B4>c<U+180B>d<U+2065>e"},
        {u"\u2764\uFE0F\uFE00", u"\u2764<U+FE0F><U+FE00>"},
        {u"\uFFF0 \U0001BCA0 \U0001D173", u"<U+FFF0> <U+1BCA0> <U+1D173>"},
        {u"\U000E0001\U000E0100\U000E0FFF", u"<U+E0001><U+E0100><U+E0FFF>"},
        // Their neighbours are shown as they are.
        {u"\u00AC\u00AE\u3163\u3165\uFFA1\u2764\U000E1000",
         u"\u00AC\u00AE\u3163\u3165\uFFA1\u2764\U000E1000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeForDisplay(c.text), c.shown);

    // Every cell of a row is shown escaped; the property list itself is not touched.
    const CertPropertyList properties = {{u"Common Name", u"evil\u202Etxt.exe"},
                                         {u"Valid Date From", u"2024\n"},
                                         {u"Valid Date To", u"\u200B2025"}};
    // The path bytes E2 80 AE are the UTF-8 form of U+202E, so the file name cell shows its
    // escape.
    const CertificateRowCells cells = CellsOfRow("/f/secret\xE2\x80\xAEyek.crt", properties);
    EXPECT_EQ(cells.fileName, u"secret<U+202E>yek.crt");
    EXPECT_EQ(cells.commonName, u"evil<U+202E>txt.exe");
    EXPECT_EQ(cells.validFrom, u"2024<U+000A>");
    EXPECT_EQ(cells.validTo, u"<U+200B>2025");
    // Escaping writes only to the cells; the list keeps the raw U+202E.
    EXPECT_EQ(properties[0].value, u"evil\u202Etxt.exe");
}

} // namespace
