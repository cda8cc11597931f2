// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "generate/generator_command.h"

#include "generate/wide_integer.h"
#include "platform/text_codec.h"

#include <array>
#include <string>

namespace {

// The only key algorithm value that builds a command; the -t row always sends "RSA" to match it.
constexpr std::int32_t kRsaAlgorithm = 2;

// One switch of the script. A row is used when its condition field is non-empty, or always when
// it has none; its value comes out as the bytes that the script receives.
struct SwitchRow {
    std::string_view name;
    SwitchValueForm form;
    // The field whose emptiness drops the row; a null pointer keeps the row for every record.
    std::u16string CertGenParams::*condition;
    std::string (*value)(const CertGenParams&);
};

// One instantiation per field, so each row gets a plain function pointer that converts that field
// from UTF-16 to UTF-8.
template <std::u16string CertGenParams::*Field>
std::string FieldBytes(const CertGenParams& params) {
    return Utf16ToUtf8(params.*Field);
}

using P = CertGenParams;
using enum SwitchValueForm;

// The switches in the order the command line carries them.
constexpr std::array<SwitchRow, 15> kSwitches{{
    {"-f", Quoted, &P::fileName, FieldBytes<&P::fileName>},
    {"-d", Bare, &P::validDays,
     [](const P& p) { return std::to_string(WideTextToInt32(p.validDays)); }},
    {"-b", Bare, nullptr, [](const P& p) { return std::to_string(p.keySize); }},
    {"-t", Bare, nullptr, [](const P&) { return std::string("RSA"); }},
    {"-c", Quoted, &P::countryName, FieldBytes<&P::countryName>},
    {"-st", Quoted, &P::stateOrProvince, FieldBytes<&P::stateOrProvince>},
    {"-l", Quoted, &P::locality, FieldBytes<&P::locality>},
    {"-o", Quoted, &P::organizationName, FieldBytes<&P::organizationName>},
    {"-ou", Quoted, &P::organizationalUnit, FieldBytes<&P::organizationalUnit>},
    {"-cn", Quoted, &P::commonName, FieldBytes<&P::commonName>},
    {"-m", Quoted, &P::emailAddress, FieldBytes<&P::emailAddress>},
    {"-ip", Bare, &P::ipAddress, FieldBytes<&P::ipAddress>},
    {"-sn", Quoted, &P::serialNumber,
     [](const P& p) {
         // A serial number of 0123ABCD gives "urn:0123ABCD:quillet.morvel.example".
         return "urn:" + Utf16ToUtf8(p.serialNumber) + ":" + Utf16ToUtf8(kGeneratorHostName);
     }},
    {"-D", Quoted, nullptr, [](const P& p) { return p.outputDirectory.native(); }},
    {"-p", Quoted, nullptr, [](const P&) { return std::string(); }},
}};

struct SwitchValue {
    // Points into the static kSwitches table, so it stays valid after CollectSwitches returns.
    const SwitchRow* row;
    std::string value;
};

std::optional<std::vector<SwitchValue>> CollectSwitches(const CertGenParams& params) {
    if (params.keyAlgorithm != kRsaAlgorithm)
        return std::nullopt;
    std::vector<SwitchValue> values;
    // Rows keep the table's order. -b, -t, -D and -p are always present, and the others only when
    // their field is non-empty. The -d value is reparsed, so a validDays of "365days" is sent as
    // 365.
    for (const SwitchRow& row : kSwitches) {
        if (row.condition != nullptr && (params.*row.condition).empty())
            continue;
        values.push_back({&row, row.value(params)});
    }
    return values;
}

std::u16string AsciiToUtf16(std::string_view text) {
    // Widens each byte to the UTF-16 unit of the same value, which is right only for ASCII. Here
    // it is used on switch names, the script path and decimal numbers.
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::optional<SwitchValueForm> GeneratorSwitchValueForm(std::u16string_view name) {
    for (const SwitchRow& row : kSwitches) {
        // The match is exact and case-sensitive, so "-d" and "-D" find different rows.
        if (AsciiToUtf16(row.name) == name)
            return row.form;
    }
    return std::nullopt;
}

std::optional<std::u16string> BuildGeneratorCommandLine(const CertGenParams& params) {
    const auto values = CollectSwitches(params);
    if (!values)
        return std::nullopt;
    std::u16string line = AsciiToUtf16(kGeneratorScriptPath);
    for (const SwitchValue& v : *values) {
        line += u' ';
        line += AsciiToUtf16(v.row->name);
        line += u' ';
        if (v.row->form == Quoted)
            line += u'"' + Utf8ToUtf16(v.value) + u'"';
        else
            line += Utf8ToUtf16(v.value);
    }
    return line;
}

std::optional<std::vector<std::string>> BuildGeneratorArguments(const CertGenParams& params) {
    auto values = CollectSwitches(params);
    if (!values)
        return std::nullopt;
    std::vector<std::string> arguments;
    // Each switch takes two elements: its name, then its value.
    arguments.reserve(values->size() * 2);
    for (SwitchValue& v : *values) {
        arguments.emplace_back(v.row->name);
        // The collected values are local, so each is moved rather than copied.
        arguments.push_back(std::move(v.value));
    }
    return arguments;
}

std::u16string GeneratorExitMessage(int exitCode) {
    // Index 0 holds the text for code -1 and index 14 the text for code -15.
    static constexpr std::array<std::u16string_view, 15> kMessages{{
        u"The File Name is invalid or empty.",
        u"The Valid Days is invalid or empty.",
        u"The Key Size is invalid or empty.",
        u"The Key Algorithm is invalid or empty.",
        u"The Common Name is invalid or empty.",
        u"The IP Address is invalid or empty.",
        u"The Passphrase is invalid or not specified.",
        u"The Output Directory is invalid or empty.",
        u"A non-mandatory argument is invalid.",
        u"The program received an argument that wasn't defined.",
        u"Error occurred during key generation.",
        u"Error occurred while creating the self-signed certificate authority.",
        u"Error occurred while creating the CSR.",
        u"Error occurred while issuing the certificate.",
        u"The Serial Number is invalid or empty.",
    }};
    // 0 means success and has no message. A code of -3 picks index -1 - (-3) = 2, the Key Size
    // message. Codes 1 and -16 fall through to the Unknown text.
    if (exitCode == 0)
        return {};
    // Compared without negating, so the most negative value needs no special case.
    if (exitCode <= -1 && exitCode >= -static_cast<int>(kMessages.size()))
        return std::u16string(kMessages[static_cast<std::size_t>(-1 - exitCode)]);
    return u"Unknown Error Code = " + AsciiToUtf16(std::to_string(exitCode));
}

int ExitCodeFromStatus(int status8) {
    if (status8 < 0 || status8 > 255)
        return status8;
    // Values above 127 are the negative half of a signed byte, so 200 gives 200 - 256 = -56 while
    // 127 stays 127.
    return status8 > 127 ? status8 - 256 : status8;
}

int ExitCodeFromSignal(int signal) {
    // Masking keeps the status in 0..255 before it is read as signed: signal 9 gives 137 and then
    // -119, and signal 15 gives 143 and then -113.
    return ExitCodeFromStatus((128 + signal) & 0xFF);
}
