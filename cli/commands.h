// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The commands of quillet-cli, one file each, called by main or in process by the tests. Each
// writes its result to the context's output and its errors to its error stream (one line each,
// naming the file), and returns the exit status.
#pragma once

#include "cli/arguments.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Exit statuses of every command but check (jobs/expiry_check.h: CheckStatus).
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
    std::filesystem::path folder; // the certificate folder; empty when it is unknown
    bool folderGiven = false;     // named with --folder rather than found
    std::FILE* out = stdout;
    std::FILE* err = stderr;  // errors, and the password prompts
    int input = STDIN_FILENO; // the terminal passwords are asked on, and "-" password files
};

int RunList(const CliContext& context, const CommandLine& line);
int RunShow(const CliContext& context, const CommandLine& line);
int RunCheck(const CliContext& context, const CommandLine& line);
int RunExport(const CliContext& context, const CommandLine& line);
int RunImport(const CliContext& context, const CommandLine& line);

// The command `line` names, run in `context`.
int RunCommand(const CliContext& context, const CommandLine& line);

// Says on the error stream what is wrong with a command line (`parsed` is a Usage) and returns the
// exit status: 2 with "Try 'quillet-cli --help'."; for check, as a monitoring plugin's UNKNOWN, 3
// with check's usage, and, when the command line asks for --plugin, the plugin's UNKNOWN line on
// the output.
int RunUsageError(const CliContext& context, const ParsedArguments& parsed);

// Writes `line` and a line end to the context's output.
void PrintLine(const CliContext& context, std::string_view line);
// Writes "quillet-cli: " and `message` as one line to the context's error stream.
void PrintError(const CliContext& context, std::string_view message);

// The folder-trust rule (fileio/folder_trust.h) for the context's folder: the window's message
// when another user could change what the folder holds or where its path leads; empty when the
// folder passes, is unknown, or cannot be reached at all (which each command reports as it
// reads the folder).
std::string FolderExposureText(const CliContext& context);

// Prints FolderExposureText, when there is one, as one warning line on the error stream; true
// when it did.
bool WarnOfFolderExposure(const CliContext& context);

// The message of a certificate folder that is not known.
inline constexpr std::string_view kNoFolderText =
    "the certificate folder is unknown: neither XDG_DATA_HOME nor HOME is an absolute path";
