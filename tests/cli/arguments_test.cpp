// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/arguments.h"

#include <gtest/gtest.h>

namespace {

// Takes the vector by value so that each case can hand over a braced list such as {"list",
// "--json"} directly, while ParseArguments still receives a named vector.
ParsedArguments Parse(std::vector<std::string> arguments) {
    return ParseArguments(arguments);
}

// Every command's options come from one table: an option of another command is unknown, a value
// comes after "=" or as the next argument, and after "--" everything is an operand.
TEST(ArgumentsTest, OneTableForEveryCommandsOptions) {
    // Each case pairs a whole command line with the exact usage error it must give. An empty error
    // means the line must parse to Action::Run, so lines that should run and lines that should
    // fail share one table and one loop.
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
         "export: unknown format zip (pkcs12, pkcs12-legacy, pem, der, pem-with-key, "
         "fullchain)"},
        {{"export", "a.crt", "--format", "fullchain", "--output", "x"}, ""},
        {{"export", "a.crt", "--format", "pkcs12", "--output", "x", "--with-root"}, ""},
        {{"export", "a.crt", "--format", "der", "--output", "x", "--no-chain"}, ""},
        {{"export", "a.crt", "--format", "pem", "--output", "x", "--with-root", "--no-chain"},
         "export: --with-root and --no-chain exclude each other"},
        {{"export", "a.crt", "--format", "der", "--output", "x", "--with-root"},
         "export: der holds the certificate alone; --with-root goes with the other formats"},
        {{"export", "a.crt", "--format", "fullchain", "--output", "x", "--no-chain"},
         "export: fullchain holds the certificate and its intermediates, no more and no less; "
         "give pem with --with-root or --no-chain for another choice"},
        {{"export", "a.crt", "--format", "fullchain", "--output", "x", "--with-root"},
         "export: fullchain holds the certificate and its intermediates, no more and no less; "
         "give pem with --with-root or --no-chain for another choice"},
        {{"show", "--with-root", "a"}, "show: unknown option --with-root"},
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
        {{"check", "--critical-days=7", "--include-roots", "--plugin", "--recursive", "--chain",
          "/etc/ssl", "/etc/nginx"},
         ""},
        {{"check", "--prometheus", "out.prom", "--notify", "a.pem"}, ""},
        {{"check", "--critical-days", "x"},
         "check: --critical-days needs a number of days from 0 to 3652425"},
        {{"check", "--json", "--plugin"},
         "check: give only one of --json, --plugin and --prometheus"},
        {{"check", "--prometheus=x.prom", "--plugin"},
         "check: give only one of --json, --plugin and --prometheus"},
        {{"check", "--prometheus="}, "check: --prometheus needs a file"},
        {{"check", "--recursive"}, "check: --recursive needs at least one PATH"},
        {{"show", "--plugin", "a"}, "show: unknown option --plugin"},
        {{"import"}, "import: give at least one file"},
        {{"--folder"}, "--folder needs a folder"},
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command frobnicate"},
    };
    // For a case meant to run, a failure prints the parser's own error, which says why it refused.
    // For a case meant to fail, the expected message is printed first, so the failing row can be
    // found even when the action is wrong.
    for (const auto& c : cases) {
        const ParsedArguments parsed = Parse(c.arguments);
        if (c.error.empty()) {
            EXPECT_EQ(parsed.action, ParsedArguments::Action::Run) << parsed.error;
        } else {
            EXPECT_EQ(parsed.action, ParsedArguments::Action::Usage) << c.error;
            EXPECT_EQ(parsed.error, c.error);
        }
    }
    // The "--" ends option parsing, so "--json" after it lands in operands and the json flag stays
    // false, while --folder given before the command still reaches line.folder.
    const ParsedArguments show = Parse({"--folder=/f", "show", "--", "--json"});
    EXPECT_EQ(show.line.folder, std::filesystem::path("/f"));
    EXPECT_FALSE(show.line.json);
    EXPECT_EQ(show.line.operands, std::vector<std::string>{"--json"});
    // With "=", the value comes from the same argument: --days=7 becomes a warning window of seven
    // days.
    EXPECT_EQ(Parse({"check", "--days=7"}).line.warning, std::chrono::days(7));
    // Both values come as the next argument here. The "--plugin" after "--" is an operand, so the
    // plugin flag must stay false even though check accepts that option.
    const CommandLine check =
        Parse({"check", "--critical-days", "7", "--prometheus", "q.prom", "--", "--plugin"}).line;
    EXPECT_EQ(check.critical, std::chrono::days(7));
    EXPECT_EQ(check.prometheus, std::filesystem::path("q.prom"));
    EXPECT_FALSE(check.plugin);
    EXPECT_EQ(check.operands, std::vector<std::string>{"--plugin"});
    // A wrong command line says which command it is in, and whether it asks for --plugin.
    const ParsedArguments wrong = Parse({"check", "--dayz", "3", "--plugin", "--", "--json"});
    // The command is recorded even though parsing failed on --dayz, and --plugin, seen before
    // "--", is still recorded, so the error can be answered in the form the plugin expects.
    EXPECT_EQ(wrong.command, CommandName::Check);
    EXPECT_TRUE(wrong.plugin);
    // After "--", the same word is only an operand and sets nothing.
    EXPECT_FALSE(Parse({"check", "--dayz", "--", "--plugin"}).plugin);
    // An unknown option before any command leaves the command unset, so it tests false.
    EXPECT_FALSE(Parse({"--dayz", "check", "--plugin"}).command);
    // --with-root and --no-chain are separate fields, and each option sets only its own.
    const ParsedArguments chain =
        Parse({"export", "a.crt", "--format", "pem", "--output", "x", "--with-root"});
    EXPECT_TRUE(chain.line.withRoot);
    EXPECT_FALSE(chain.line.noChain);
    EXPECT_TRUE(
        Parse({"export", "a.crt", "--format", "pem", "--output", "x", "--no-chain"}).line.noChain);
    // --help before a command yields Help rather than running list, and --version alone yields
    // Version.
    EXPECT_EQ(Parse({"--help", "list"}).action, ParsedArguments::Action::Help);
    EXPECT_EQ(Parse({"--version"}).action, ParsedArguments::Action::Version);
}

// Whatever a usage error echoes of the command line is escaped as file names are: an escape
// sequence, a C1 control, a bidirectional override or a byte that is not UTF-8 never reaches the
// terminal as such.
TEST(ArgumentsTest, UsageErrorsEscapeTheArgumentsTheyEcho) {
    // Each row echoes bytes that must not reach a terminal raw. Control and format characters come
    // back as <U+XXXX>, and the byte \xff, which never occurs in UTF-8, comes back as the
    // three-byte replacement character. Where a hex escape is followed by a character that is
    // itself a hex digit, as "\xae" before "abc" or "\x9b" before "31m", the literal is split in
    // two so that the compiler does not read that character into the escape.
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
         "pem-with-key, fullchain)"},
    };
    // Every row is a usage error, and the whole message is compared, so both the escaping and the
    // text around the echoed argument are checked.
    for (const auto& c : cases) {
        const ParsedArguments parsed = Parse(c.arguments);
        EXPECT_EQ(parsed.action, ParsedArguments::Action::Usage) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

} // namespace
