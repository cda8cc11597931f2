// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/cli_format.h"

#include "catalogue/display_text.h"
#include "platform/text_codec.h"

#include <cstdio>

std::string TerminalText(std::u16string_view text) {
    return Utf16ToUtf8(EscapeForDisplay(text));
}

std::string TerminalText(std::string_view utf8) {
    return TerminalText(Utf8ToUtf16(utf8));
}

std::string TerminalName(const std::filesystem::path& path) {
    return TerminalText(FileNameDisplayText(path));
}

std::string TerminalPath(const std::filesystem::path& path) {
    return TerminalText(PathToDisplayText(path));
}

std::string JsonString(std::u16string_view text) {
    // Every character EscapeForDisplay changes is escaped, and only those (with '"' and '\\'):
    // the escaped text of a character tells which characters to escape here.
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escapeUnit = [](std::string& out, char16_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(unit >> shift) & 0xF];
    };
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by a low one is one character of two units, so
        // EscapeForDisplay judges the whole character (U+1F600 arrives as D83D DE00); a lone
        // surrogate stays one unit.
        std::size_t units = 1;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            units = 2;
        const std::u16string_view character = text.substr(i, units);
        // Quote, backslash and three controls get JSON's short escapes; they are decided on the
        // first unit, which can never be half of a pair.
        switch (unit) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\r':
            out += "\\r";
            break;
        default:
            if (EscapeForDisplay(character) != character) {
                for (const char16_t part : character)
                    escapeUnit(out, part);
            } else {
                out += Utf16ToUtf8(character);
            }
            break;
        }
        // Steps over the low surrogate already taken with its pair.
        i += units - 1;
    }
    out += '"';
    return out;
}

std::string JsonString(std::string_view utf8) {
    return JsonString(Utf8ToUtf16(utf8));
}

bool IsValidUtf8(std::string_view bytes) {
    // Utf8ToUtf16 replaces every ill-formed sequence, so the round trip is exact only for valid
    // UTF-8 (a U+FFFD in the input itself round-trips too).
    return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes;
}

namespace {

std::string CalendarText(std::chrono::sys_seconds time, const char* format) {
    using namespace std::chrono;
    // floor rather than truncation keeps times before 1970 on their own day: one second before the
    // epoch gives day 1969-12-31, and the clock below 23:59:59.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    // snprintf writes at most sizeof buffer bytes, its terminator included.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    return buffer;
}

} // namespace

std::string Rfc3339(std::chrono::sys_seconds time) {
    // The time is UTC, hence the fixed Z.
    return CalendarText(time, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string LocalTimeText(std::chrono::sys_seconds time, std::optional<long> utcOffset) {
    // No offset means UTC: an offset of 32400 turns 00:00:00 into 09:00:00, and the text carries
    // no zone marker.
    return CalendarText(time + std::chrono::seconds(utcOffset.value_or(0)),
                        "%04d-%02u-%02u %02d:%02d:%02d");
}

// m_needComma is true right after any complete value, so the next value or key in the same
// container is preceded by a comma.
void JsonWriter::BeforeValue() {
    if (m_needComma)
        m_text += ',';
    m_needComma = true;
}

void JsonWriter::BeginObject() {
    BeforeValue();
    m_text += '{';
    // The first member or element of a new container takes no comma.
    m_needComma = false;
}

void JsonWriter::EndObject() {
    // No comma before the brace; the finished object then counts as a value for whatever follows
    // it.
    m_text += '}';
    m_needComma = true;
}

void JsonWriter::BeginArray() {
    BeforeValue();
    m_text += '[';
    m_needComma = false;
}

void JsonWriter::EndArray() {
    m_text += ']';
    m_needComma = true;
}

// BeginObject, Key("a"), Number(1), Key("b") writes {"a":1,"b": the second key gets its comma
// because the number left m_needComma set.
void JsonWriter::Key(std::string_view name) {
    BeforeValue();
    m_text += JsonString(name);
    m_text += ':';
    // Cleared so the member's value follows the colon with no comma.
    m_needComma = false;
}

void JsonWriter::String(std::u16string_view text) {
    BeforeValue();
    m_text += JsonString(text);
}

void JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    m_text += JsonString(utf8);
}

void JsonWriter::Number(long long value) {
    BeforeValue();
    m_text += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    m_text += value ? "true" : "false";
}

void JsonWriter::Null() {
    BeforeValue();
    m_text += "null";
}
