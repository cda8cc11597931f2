// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli's command line: every option of every command in one table, one usage text, and one
// way a wrong command line is told (ParsedArguments::error, then "Try 'quillet-cli --help'.").
#pragma once

#include "export/certificate_export.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class CommandName { List, Show, Check, Export, Import };

// The largest --days of check: 10,000 years of days, more than lie between any two dates a
// certificate can hold (years 0 to 9999).
inline constexpr long long kMaxWarningDays = 3652425;

// What a command line asks for.
struct CommandLine {
    std::optional<std::filesystem::path> folder; // --folder
    CommandName command = CommandName::List;
    std::vector<std::string> operands;

    bool json = false; // list, show, check
    // check
    bool notify = false;
    std::chrono::days warning{30};
    std::chrono::days critical{0};
    bool includeRoots = false;
    bool plugin = false;
    std::optional<std::filesystem::path> prometheus;
    bool recursive = false;
    bool chain = false;
    // export
    ExportFormat format = ExportFormat::Pem;
    std::filesystem::path output;
    std::optional<std::string> key;
    std::optional<std::filesystem::path> passwordFile;
    std::optional<std::filesystem::path> keyPasswordFile;
    bool noPassword = false;
    bool force = false;
    bool withRoot = false; // the root the chain ends at too
    bool noChain = false;  // the certificate without its issuers
    // import
    bool replace = false;     // certificates and requests
    bool replaceKeys = false; // private keys as well
    bool keepBoth = false;
};

struct ParsedArguments {
    enum class Action { Run, Help, Version, Usage } action = Action::Usage;
    CommandLine line;  // when Run
    std::string error; // when Usage: what is wrong, one line
    // When Usage: the command the error is in, once it was named, and whether that command's
    // arguments ask for --plugin (so that a wrong check still answers a monitoring engine).
    std::optional<CommandName> command;
    bool plugin = false;
};

// Reads the arguments that follow the program's name.
ParsedArguments ParseArguments(std::span<const std::string> arguments);

// The usage synopsis, the synopsis of check alone, and the whole of --help (the synopsis first).
std::string_view UsageText();
std::string_view CheckUsageText();
std::string HelpText();
