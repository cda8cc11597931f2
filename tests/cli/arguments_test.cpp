// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/arguments.h"

#include <gtest/gtest.h>

namespace {

ParsedArguments Parse(std::vector<std::string> arguments) {
    return ParseArguments(arguments);
}

// Every command's options come from one table: an option of another command is unknown, a value
// comes after "=" or as the next argument, and after "--" everything is an operand.
TEST(ArgumentsTest, OneTableForEveryCommandsOptions) {
    const struct {
        std::vector<std::string> arguments;
        std::string error; // empty: it runs
    } cases[] = {
        {{"list", "--json"}, ""},
        {{"check", "--days=7", "--notify"}, ""},
        {{"check", "--days", "7"}, ""},
        {{"--folder=/f", "show", "--", "--json"}, ""},
        {{"import", "--keep-both", "a", "b"}, ""},
        {{"list", "--notify"}, "list: unknown option --notify"},
        {{"show", "--format", "pem", "a"}, "show: unknown option --format"},
        {{"check", "--days"}, "check: --days needs a number"},
        {{"check", "--days", "-1"}, "check: --days needs a number of days from 0 to 3652425"},
        {{"export", "a.crt", "--format=", "--output", "x"}, "export: --format needs a format"},
        {{"export", "a.crt", "--output", "x"}, "export: --format is missing"},
        {{"export", "a.crt", "--format", "pem"}, "export: --output is missing"},
        {{"export", "a.crt", "--format", "zip", "--output", "x"},
         "export: unknown format zip (pkcs12, pkcs12-legacy, pem, der, pem-with-key)"},
        {{"export", "a.crt", "--format", "pem", "--output", "x", "--no-password", "--password-file",
          "p"},
         "export: --no-password and --password-file exclude each other"},
        {{"export", "a.crt", "--format", "pem", "--output", "x", "--password-file", "-",
          "--key-password-file", "-"},
         "export: only one password can come from standard input"},
        {{"import", "--replace", "--keep-both", "a"},
         "import: give --replace or --keep-both, not both"},
        {{"import", "--keep-both", "--replace-keys", "a"},
         "import: give --replace-keys or --keep-both, not both"},
        {{"import", "--replace", "--replace-keys", "a"}, ""},
        {{"export", "a.crt", "--replace-keys"}, "export: unknown option --replace-keys"},
        {{"show"}, "show: give exactly one file"},
        {{"list", "a"}, "list: takes no file"},
        {{"import"}, "import: give at least one file"},
        {{"--folder"}, "--folder needs a folder"},
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command frobnicate"},
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = Parse(c.arguments);
        if (c.error.empty()) {
            EXPECT_EQ(parsed.action, ParsedArguments::Action::Run) << parsed.error;
        } else {
            EXPECT_EQ(parsed.action, ParsedArguments::Action::Usage) << c.error;
            EXPECT_EQ(parsed.error, c.error);
        }
    }
    const ParsedArguments show = Parse({"--folder=/f", "show", "--", "--json"});
    EXPECT_EQ(show.line.folder, std::filesystem::path("/f"));
    EXPECT_FALSE(show.line.json);
    EXPECT_EQ(show.line.operands, std::vector<std::string>{"--json"});
    EXPECT_EQ(Parse({"check", "--days=7"}).line.warning, std::chrono::days(7));
    EXPECT_EQ(Parse({"--help", "list"}).action, ParsedArguments::Action::Help);
    EXPECT_EQ(Parse({"--version"}).action, ParsedArguments::Action::Version);
}

// Whatever a usage error echoes of the command line is escaped as file names are: an escape
// sequence, a C1 control, a bidirectional override or a byte that is not UTF-8 never reaches the
// terminal as such.
TEST(ArgumentsTest, UsageErrorsEscapeTheArgumentsTheyEcho) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"\x1b]0;owned\x07"}, "unknown command <U+001B>]0;owned<U+0007>"},
        {{"--\x1b[2J"}, "unknown option --<U+001B>[2J"},
        {{"list", "--x\xe2\x80\xae"
                  "abc"},
         "list: unknown option --x<U+202E>abc"},
        {{"show",
          "--\xc2\x9b"
          "31m",
          "a"},
         "show: unknown option --<U+009B>31m"},
        {{"export", "a.crt", "--output", "x", "--format", "p\rem\xff"},
         "export: unknown format p<U+000D>em\xef\xbf\xbd (pkcs12, pkcs12-legacy, pem, der, "
         "pem-with-key)"},
    };
    for (const auto& c : cases) {
        const ParsedArguments parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.action, ParsedArguments::Action::Usage) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

} // namespace
