// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/commands.h"

#include "cli/cli_format.h"
#include "fileio/folder_trust.h"

void PrintLine(const CliContext& context, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), context.out);
    std::fputc('\n', context.out);
}

void PrintError(const CliContext& context, std::string_view message) {
    std::fflush(context.out);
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
    return kExitUsage;
}

std::string FolderExposureText(const CliContext& context) {
    if (context.folder.empty())
        return {};
    const FolderTrust trust = CheckFolderTrust(context.folder);
    if (trust.trusted || !FolderTrustFaultIsExposure(trust.fault))
        return {};
    return TerminalText(FolderTrustMessage(context.folder, trust));
}

bool WarnOfFolderExposure(const CliContext& context) {
    const std::string exposure = FolderExposureText(context);
    if (exposure.empty())
        return false;
    PrintError(context, "warning: " + exposure);
    return true;
}
