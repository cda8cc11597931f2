// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/display_text.h"

#include "catalogue/default_ignorable_table.h"

#include <algorithm>
#include <vector>

namespace {

constexpr bool RangesAreAscending() {
    for (std::size_t i = 0; i < kDefaultIgnorableRanges.size(); ++i) {
        if (kDefaultIgnorableRanges[i].first > kDefaultIgnorableRanges[i].last)
            return false;
        if (i > 0 && kDefaultIgnorableRanges[i - 1].last >= kDefaultIgnorableRanges[i].first)
            return false;
    }
    return true;
}
static_assert(RangesAreAscending(), "the default-ignorable table must be ascending");

bool IsDefaultIgnorable(char32_t c) {
    const auto after = std::upper_bound(
        kDefaultIgnorableRanges.begin(), kDefaultIgnorableRanges.end(), c,
        [](char32_t value, const CodePointRange& range) { return value < range.first; });
    return after != kDefaultIgnorableRanges.begin() && c <= std::prev(after)->last;
}

void AppendEscape(std::u16string& out, char32_t c) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    out += u"<U+";
    int digits = c > 0xFFFF ? (c > 0xFFFFF ? 6 : 5) : 4;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 0xF];
    out += u'>';
}

// Calls `each(c, units)` for every character of `text`, with an unpaired surrogate as U+FFFD
// (units 0: nothing of `text` stands for it as it is).
template <class Each> void ForEachCharacter(std::u16string_view text, Each each) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            each(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00),
                 i, std::size_t{2});
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            each(char32_t{0xFFFD}, i, std::size_t{0});
        } else {
            each(static_cast<char32_t>(unit), i, std::size_t{1});
        }
    }
}

} // namespace

bool IsShownAsEscape(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true; // C0, DEL, C1
    switch (c) {
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x115F: // Hangul choseong filler
    case 0x1160: // Hangul jungseong filler
    case 0x3164: // Hangul filler
    case 0xFFA0: // halfwidth Hangul filler
        return true;
    default:
        return IsDefaultIgnorable(c);
    }
}

std::u16string EscapeForDisplay(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&](char32_t c, std::size_t at, std::size_t units) {
        if (units == 0)
            out += u'\uFFFD';
        else if (IsShownAsEscape(c))
            AppendEscape(out, c);
        else
            out.append(text.substr(at, units));
    });
    return out;
}

std::u16string HiddenCharacterEscapes(std::u16string_view text) {
    std::vector<char32_t> seen;
    std::u16string out;
    ForEachCharacter(text, [&](char32_t c, std::size_t, std::size_t units) {
        if (units == 0 || !IsShownAsEscape(c) ||
            std::find(seen.begin(), seen.end(), c) != seen.end())
            return;
        seen.push_back(c);
        if (!out.empty())
            out += u' ';
        AppendEscape(out, c);
    });
    return out;
}
