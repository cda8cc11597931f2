// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// How quillet-cli writes values: text for a terminal, which never passes on a control,
// bidirectional or invisible character (the window's escapes), and JSON, which keeps every value
// exact and escapes those characters as JSON does.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 text of `text` for a terminal: EscapeForDisplay, so "\x1b" shows as "<U+001B>".
std::string TerminalText(std::u16string_view text);
std::string TerminalText(std::string_view utf8);

// The final component of `path` for a terminal (bytes that are not UTF-8 as U+FFFD, then
// escaped), and the whole path.
std::string TerminalName(const std::filesystem::path& path);
std::string TerminalPath(const std::filesystem::path& path);

// A JSON string literal (with its quotes) of `text`: '"', '\\' and every character the terminal
// text escapes (control, bidirectional, invisible ones) as \uXXXX or the short escapes, the rest
// as UTF-8. Parsing it gives `text` back exactly.
std::string JsonString(std::u16string_view text);
std::string JsonString(std::string_view utf8);

// True when `bytes` are valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

// "2026-01-31T00:00:00Z".
std::string Rfc3339(std::chrono::sys_seconds time);

// "2026-01-31 09:00:00": `time` shifted by `utcOffset` seconds, as the window's list shows it.
std::string LocalTimeText(std::chrono::sys_seconds time, std::optional<long> utcOffset);

// A small writer of one JSON value at a time, with the commas between members in place.
class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // A member's name; the next value written is its value.
    void Key(std::string_view name);
    void String(std::u16string_view text);
    void String(std::string_view utf8);
    void Number(long long value);
    void Bool(bool value);
    void Null();
    // An array of strings: the one way every list of names or values is written.
    template <class Strings> void StringArray(const Strings& values) {
        BeginArray();
        for (const auto& value : values)
            String(value);
        EndArray();
    }

    const std::string& text() const { return m_text; }

private:
    void BeforeValue();

    std::string m_text;
    bool m_needComma = false;
};
