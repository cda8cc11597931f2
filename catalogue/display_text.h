// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Display text that cannot lie about what a name or value holds.
#pragma once

#include <string>
#include <string_view>

// True for a character that is invisible or changes how the text around it is shown, and so is
// shown as an escape: C0 and C1 control characters and DEL, the line/paragraph separators
// U+2028/2029, every Default_Ignorable_Code_Point of the Unicode Character Database (the
// bidirectional formatting characters, zero-width characters, the soft hyphen, variation
// selectors, tags, ...; a table made at build time from DerivedCoreProperties.txt) and the Hangul
// fillers U+115F, U+1160, U+3164 and U+FFA0.
bool IsShownAsEscape(char32_t c);

// `text` with every character for which IsShownAsEscape holds replaced by a visible escape
// "<U+XXXX>" (four or more upper-case hex digits). An unpaired surrogate is shown as U+FFFD.
// Everything else is kept as it is. For display only: the escaped text is never stored or
// passed on.
std::u16string EscapeForDisplay(std::u16string_view text);

// The escapes of the characters of `text` for which IsShownAsEscape holds, each once, in the
// order they first appear, separated by blanks ("<U+202E> <U+200B>"); empty when there are none.
std::u16string HiddenCharacterEscapes(std::u16string_view text);
