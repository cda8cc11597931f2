// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The commands of quillet-cli. Each writes its result to standard output and its errors to
// standard error (one line each, naming the file) and returns the exit status.
#pragma once

#include "export/certificate_export.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Exit statuses of every command but check.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
    std::filesystem::path folder; // the certificate folder
};

int RunList(const CliContext& context, bool json);
int RunShow(const CliContext& context, const std::string& file, bool json);
int RunCheck(const CliContext& context, std::chrono::days warning, bool json, bool notify);

struct ExportOptions {
    std::string certificate;
    ExportFormat format = ExportFormat::Pem;
    std::filesystem::path output;
    std::optional<std::string> key;
    std::optional<std::filesystem::path> passwordFile;
    std::optional<std::filesystem::path> keyPasswordFile;
    bool noPassword = false;
    bool force = false;
};
int RunExport(const CliContext& context, const ExportOptions& options);

enum class ImportConflicts { Skip, Replace, KeepBoth };
int RunImport(const CliContext& context, ImportConflicts conflicts,
              const std::vector<std::filesystem::path>& files);

// Writes "quillet-cli: " and `message` as one line on standard error.
void PrintError(const std::string& message);
