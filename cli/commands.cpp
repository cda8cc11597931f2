// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/commands.h"

#include "cli/cli_format.h"
#include "fileio/folder_trust.h"
#include "jobs/expiry_check.h"
#include "jobs/monitoring_output.h"
#include "platform/text_codec.h"

void PrintLine(const CliContext& context, std::string_view line) {
    // fwrite writes the bytes as they are, so a '%' or any other character in the line is never
    // read as a format.
    std::fwrite(line.data(), 1, line.size(), context.out);
    std::fputc('\n', context.out);
}

void PrintError(const CliContext& context, std::string_view message) {
    // Flushing the output first keeps earlier results ahead of the error when both streams reach
    // one terminal.
    std::fflush(context.out);
    // The precision prints exactly the view's length, since a string_view need not end in a NUL.
    std::fprintf(context.err, "quillet-cli: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    std::fflush(context.err);
}

int RunCommand(const CliContext& context, const CommandLine& line) {
    switch (line.command) {
    case CommandName::List:
        return RunList(context, line);
    case CommandName::Show:
        return RunShow(context, line);
    case CommandName::Check:
        return RunCheck(context, line);
    case CommandName::Export:
        return RunExport(context, line);
    case CommandName::Import:
        return RunImport(context, line);
    }
    // Reached only for a value outside the enumeration.
    return kExitUsage;
}

int RunUsageError(const CliContext& context, const ParsedArguments& parsed) {
    PrintError(context, parsed.error);
    // Every command but check ends here, with status 2.
    if (parsed.command != CommandName::Check) {
        std::fputs("Try 'quillet-cli --help'.\n", context.err);
        return kExitUsage;
    }
    if (parsed.plugin) {
        // With --plugin, the plugin's UNKNOWN line goes to the output, where a monitoring system
        // reads it; the usage text goes to the error stream.
        const std::string line = PluginUnknownOutput(Utf8ToUtf16(parsed.error));
        std::fwrite(line.data(), 1, line.size(), context.out);
        std::fflush(context.out);
    }
    const std::string usage =
        "Usage:\n" + std::string(CheckUsageText()) + "Try 'quillet-cli --help'.\n";
    std::fputs(usage.c_str(), context.err);
    // check reports a usage error with its own status for an unreadable result, not with
    // kExitUsage.
    return static_cast<int>(CheckStatus::Unreadable);
}

std::string FolderExposureText(const CliContext& context) {
    // An unknown folder gets no warning here.
    if (context.folder.empty())
        return {};
    const FolderTrust trust = CheckFolderTrust(context.folder);
    // Only exposure faults produce text; a folder that cannot be reached is left for the command
    // that reads it to report.
    if (trust.trusted || !FolderTrustFaultIsExposure(trust.fault))
        return {};
    // Escaped as terminal text, since the message holds the folder's path.
    return TerminalText(FolderTrustMessage(context.folder, trust));
}

bool WarnOfFolderExposure(const CliContext& context) {
    const std::string exposure = FolderExposureText(context);
    if (exposure.empty())
        return false;
    PrintError(context, "warning: " + exposure);
    return true;
}
