// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "script_test_support.h"

#include "inspect/certificate_decoder.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

// Builds a full switch set that the script accepts, in a fixed order, with "-p" given an empty
// value. Tests then change it through Set, Remove and Append.
ScriptArgs ScriptArgs::Valid(const std::filesystem::path& folder) {
    ScriptArgs args;
    args.m_switches = {
        {"-f", "web"},
        {"-d", "365"},
        {"-b", "1024"},
        {"-t", "RSA"},
        {"-cn", "web"},
        {"-ip", "10.0.0.1"},
        {"-sn", "urn:0123ABCD:quillet.morvel.example"},
        {"-D", folder.string()},
        {"-p", ""},
    };
    return args;
}

// Replaces the first switch with that name in place, keeping its position. A name not yet present
// is appended after the others.
ScriptArgs& ScriptArgs::Set(const std::string& name, const std::string& value) {
    for (auto& entry : m_switches) {
        if (entry.first == name) {
            entry.second = value;
            return *this;
        }
    }
    m_switches.emplace_back(name, value);
    return *this;
}

// Removes every switch with that name, not just the first one.
ScriptArgs& ScriptArgs::Remove(const std::string& name) {
    std::erase_if(m_switches, [&](const auto& entry) { return entry.first == name; });
    return *this;
}

// Raw arguments always come after all switches and are not paired, so tests can pass stray or
// malformed trailing words.
ScriptArgs& ScriptArgs::Append(const std::vector<std::string>& raw) {
    m_raw.insert(m_raw.end(), raw.begin(), raw.end());
    return *this;
}

// Each switch becomes two entries, even when its value is empty. For example, {"-f","web"} and
// {"-p",""} with raw {"x"} give "-f", "web", "-p", "", "x".
std::vector<std::string> ScriptArgs::ToVector() const {
    std::vector<std::string> args;
    for (const auto& [name, value] : m_switches) {
        args.push_back(name);
        args.push_back(value);
    }
    args.insert(args.end(), m_raw.begin(), m_raw.end());
    return args;
}

std::filesystem::path ScriptPath() {
    return QUILLET_SCRIPT_PATH;
}

std::filesystem::path OpensslTool() {
    return QUILLET_OPENSSL_TOOL;
}

ProgramResult RunScript(const ScriptArgs& args, const ProgramOptions& options) {
    return RunProgram(ScriptPath(), args.ToVector(), options);
}

// If the tool fails or is ended by a signal, this records a non-fatal test failure with the
// command line and standard error. It then returns an empty string, so callers go on with empty
// text.
std::string Openssl(const std::vector<std::string>& args, const ProgramOptions& options) {
    const ProgramResult result = RunProgram(OpensslTool(), args, options);
    if (!result.exited || result.exitStatus != 0) {
        std::string command = "openssl";
        for (const auto& arg : args)
            command += " " + arg;
        ADD_FAILURE() << command << " failed:\n" << result.err;
        return {};
    }
    return result.out;
}

namespace {

// The multi-line, short-name, unescaped UTF-8 name format lets the text be compared byte for byte
// with ExpectedNameText.
std::string NameText(const std::filesystem::path& crt, const char* which) {
    return Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", which, "-nameopt",
                    "sep_multiline,sname,utf8,-esc_2253,-esc_ctrl,-esc_msb"});
}

// Removes only trailing '\n' characters; a '\r' is kept.
std::string StripLineEnd(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Requires all seven fields and the zone GMT, because timegm reads the fields as UTC. The month
// index comes from its place in kMonths, so "Dec" gives 11, and the year is stored minus 1900.
std::time_t ParseOpensslDate(const std::string& text) {
    // "Dec 10 00:18:35 2026 GMT"
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char month[4] = {};
    std::tm tm = {};
    char zone[8] = {};
    if (std::sscanf(text.c_str(), "%3s %d %d:%d:%d %d %7s", month, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &tm.tm_year, zone) != 7 ||
        std::string(zone) != "GMT")
        throw std::runtime_error("unexpected date text: " + text);
    const auto it = std::find_if(kMonths.begin(), kMonths.end(),
                                 [&](const char* name) { return std::string(name) == month; });
    if (it == kMonths.end())
        throw std::runtime_error("unexpected month: " + text);
    tm.tm_mon = static_cast<int>(it - kMonths.begin());
    tm.tm_year -= 1900;
    return ::timegm(&tm);
}

// std::stoi reads the digits right after the marker and stops at the first non-digit, so
// "Public-Key: (1024 bit)" gives 1024. A missing marker records a failure and returns 0.
int BitsAfter(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << marker << "\" in:\n" << text;
        return 0;
    }
    return std::stoi(text.substr(at + marker.size()));
}

} // namespace

std::string SubjectText(const std::filesystem::path& crt) {
    return NameText(crt, "-subject");
}

std::string IssuerText(const std::filesystem::path& crt) {
    return NameText(crt, "-issuer");
}

// Returns the serial in the tool's hex form, without the "serial=" prefix.
std::string SerialText(const std::filesystem::path& crt) {
    std::string text =
        StripLineEnd(Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-serial"}));
    const std::string prefix = "serial=";
    if (text.rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "unexpected serial text: " << text;
        return {};
    }
    return text.substr(prefix.size());
}

// Drops the header line and the indentation of the value line. If the output has only one line,
// the result is empty.
std::string AltNamesText(const std::filesystem::path& crt) {
    const std::string text = Openssl(
        {"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-ext", "subjectAltName"});
    // "X509v3 Subject Alternative Name: \n    IP Address:..., URI:...\n"
    const auto lineEnd = text.find('\n');
    if (lineEnd == std::string::npos)
        return {};
    std::string value = StripLineEnd(text.substr(lineEnd + 1));
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

// Each date is taken from just after its marker up to the next newline. The two markers may appear
// in either order.
std::pair<std::time_t, std::time_t> Validity(const std::filesystem::path& crt) {
    const std::string text = Openssl(
        {"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-startdate", "-enddate"});
    const std::string startMarker = "notBefore=";
    const std::string endMarker = "notAfter=";
    const auto start = text.find(startMarker);
    const auto end = text.find(endMarker);
    if (start == std::string::npos || end == std::string::npos)
        throw std::runtime_error("unexpected dates text: " + text);
    const auto startValue = start + startMarker.size();
    const auto endValue = end + endMarker.size();
    return {ParseOpensslDate(text.substr(startValue, text.find('\n', startValue) - startValue)),
            ParseOpensslDate(text.substr(endValue, text.find('\n', endValue) - endValue))};
}

int CertificateKeyBits(const std::filesystem::path& crt) {
    return BitsAfter(Openssl({"x509", "-inform", "DER", "-in", crt.string(), "-noout", "-text"}),
                     "Public-Key: (");
}

// `passArgs` carry the passphrase options, and `environment` supplies any variables those options
// refer to.
int PrivateKeyBits(const std::filesystem::path& key,
                   const std::vector<std::pair<std::string, std::string>>& environment,
                   const std::vector<std::string>& passArgs) {
    std::vector<std::string> args = {"pkey", "-in", key.string(), "-noout", "-text"};
    args.insert(args.end(), passArgs.begin(), passArgs.end());
    ProgramOptions options;
    options.environment = environment;
    return BitsAfter(Openssl(args, options), "Private-Key: (");
}

// Produces text in the same shape as NameText: the label line, then one four-space-indented line
// per attribute. For example, "subject" with {{"CN","web"}} gives "subject=\n    CN=web\n".
std::string ExpectedNameText(const std::string& label,
                             const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::string text = label + "=\n";
    for (const auto& [name, value] : attributes)
        text += "    " + name + "=" + value + "\n";
    return text;
}

// Entries come back in the decoder's order, with names and values converted from UTF-16 to UTF-8.
std::vector<std::pair<std::string, std::string>>
DecodedProperties(const std::filesystem::path& crt) {
    std::vector<std::pair<std::string, std::string>> properties;
    for (const CertProperty& property : ReadCertificateProperties(crt))
        properties.emplace_back(Utf16ToUtf8(property.name), Utf16ToUtf8(property.value));
    return properties;
}

// Keeps every value with that name, in decoder order, so repeated entries can all be checked.
std::vector<std::string> DecodedValues(const std::filesystem::path& crt, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [propertyName, value] : DecodedProperties(crt)) {
        if (propertyName == name)
            values.push_back(value);
    }
    return values;
}

// Keeps only the subject and issuer attribute entries. Their decoder order and any repeats are
// preserved.
std::vector<std::pair<std::string, std::string>>
DecodedNameAttributes(const std::filesystem::path& crt) {
    static const std::vector<std::string> kNames = {
        "Common Name",       "Country Name",        "State or Province Name", "Locality Name",
        "Organization Name", "Organizational Unit", "E-mail Address"};
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const auto& property : DecodedProperties(crt)) {
        if (std::find(kNames.begin(), kNames.end(), property.first) != kNames.end())
            attributes.push_back(property);
    }
    return attributes;
}

// Shifts `utc` by the local offset in effect now, not the one at `utc`, then formats the result as
// if it were UTC, giving local wall-clock text.
std::string DecoderTimeText(std::time_t utc) {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    const std::time_t shifted = utc + local.tm_gmtoff;
    std::tm fields = {};
    ::gmtime_r(&shifted, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return text;
}

// Lists the folder's own entries only, sorted, so comparisons with fixed lists do not depend on
// directory order.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Searches every depth and matches on the file name alone.
bool ExistsBelow(const std::filesystem::path& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == name)
            return true;
    }
    return false;
}

// Keeps the setuid, setgid and sticky bits along with the rwx bits. A failed stat records a
// failure and returns 0.
unsigned PermissionBits(const std::filesystem::path& path) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) {
        ADD_FAILURE() << "cannot stat " << path;
        return 0;
    }
    return info.st_mode & 07777;
}

ToolWrappers::ToolWrappers(const std::filesystem::path& folder) : m_folder(folder) {
    std::filesystem::create_directories(m_folder);
}

// The file is closed by the end of the inner scope before its mode is set. owner_all gives 0700,
// so only the owner can run it.
void ToolWrappers::Write(const std::string& name, const std::string& body) const {
    const auto path = m_folder / name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body;
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The wrapper folder comes first, so its scripts shadow tools with the same name. "/usr/bin:/bin"
// is used when PATH is unset.
std::pair<std::string, std::string> ToolWrappers::PathVariable() const {
    const char* path = std::getenv("PATH");
    return {"PATH", m_folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
}

// Wraps the text in single quotes and turns each embedded quote into '\'', so a'b becomes
// 'a'\''b'.
std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
