// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/text_codec.h"

#include <cstdint>

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Writes one code point as UTF-16: values above U+10FFFF and surrogate values become U+FFFD, and
// values from U+10000 split into a pair. For example, U+1F600 less 0x10000 is 0xF600, which gives
// 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.push_back(kReplacement);
    } else if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    // At most one UTF-16 unit per input byte, because a four-byte sequence yields two units and
    // every other case yields one unit for one or more bytes.
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // Length of the sequence and the valid range of its second byte (Unicode table 3-7).
        int len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        // C0 and C1 are left out because they could only encode ASCII in overlong form. Lead bytes
        // 0x80..0xBF, 0xC0, 0xC1 and 0xF5..0xFF fall to the final branch and give one U+FFFD each.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            cp = b0 & 0x0F;
            // The narrower second-byte ranges reject overlong three-byte forms after E0,
            // surrogates after ED, overlong four-byte forms after F0, and values above U+10FFFF
            // after F4.
            if (b0 == 0xE0)
                lo = 0xA0;
            else if (b0 == 0xED)
                hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;
            else if (b0 == 0xF4)
                hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        // Each continuation byte adds six bits. For E2 82 AC: 0x2, then (0x2 << 6) | 0x02 = 0x82,
        // then (0x82 << 6) | 0x2C = 0x20AC.
        for (int k = 1; k < len; ++k, ++j) {
            const unsigned char lower = (k == 1) ? lo : 0x80;
            const unsigned char upper = (k == 1) ? hi : 0xBF;
            if (j >= n || s[j] < lower || s[j] > upper) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (ok) {
            AppendCodePoint(out, cp);
            i = j;
        } else {
            // The maximal valid prefix is replaced by one U+FFFD; the offending byte is read again.
            out.push_back(kReplacement);
            // `j` stops at the byte that failed, or at `n` when input ran out, so E2 82 41 gives
            // one U+FFFD and then 'A'.
            i = j;
        }
    }
    return out;
}

std::u16string Latin1ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes)
        out.push_back(c);
    return out;
}

std::u16string Utf16BeToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2 + 1);
    std::size_t i = 0;
    // Bytes are paired high byte first; a lone final byte is left for the check after the loop.
    for (; i + 1 < bytes.size(); i += 2) {
        const auto hi = static_cast<unsigned char>(bytes[i]);
        const auto lo = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    if (i < bytes.size())
        out.push_back(kReplacement);
    return out;
}

std::u16string Ucs4BeToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 4 + 1);
    std::size_t i = 0;
    // `i + 3 < size` takes only complete groups of four; AppendCodePoint replaces any value that
    // is not a scalar value.
    for (; i + 3 < bytes.size(); i += 4) {
        char32_t cp = 0;
        for (int k = 0; k < 4; ++k)
            cp = (cp << 8) | static_cast<unsigned char>(bytes[i + k]);
        AppendCodePoint(out, cp);
    }
    if (i < bytes.size())
        out.push_back(kReplacement);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. Any other surrogate becomes 0xFFFD before encoding.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // The byte count follows the range: one byte below 0x80, two below 0x800, three below
        // 0x10000, otherwise four.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The result points into the caller's text; when no U+0000 is present, the whole view comes back.
std::u16string_view CutAtNul(std::u16string_view text) {
    const auto nul = text.find(u'\0');
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

std::u16string PathToDisplayText(const std::filesystem::path& path) {
    // The path's native byte string is read as UTF-8, so a name in another encoding shows with
    // U+FFFD in place of its bad bytes.
    return Utf8ToUtf16(path.native());
}

std::u16string FileNameDisplayText(const std::filesystem::path& path) {
    return Utf8ToUtf16(path.filename().native());
}
