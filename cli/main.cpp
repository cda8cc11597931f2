// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli: the certificate folder from a terminal, for scripts, cron and monitoring.

#include "catalogue/certificate_folder.h"
#include "cli/arguments.h"
#include "cli/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef QUILLET_VERSION
// The version printed by --version when the build defines none.
#define QUILLET_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    // argv[0], the program's own name, is left out, so the parser sees only the arguments.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedArguments parsed = ParseArguments(arguments);
    CliContext context;
    // Help and version print to standard output and end before any folder is looked up, so they
    // work where no folder can be found.
    switch (parsed.action) {
    case ParsedArguments::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        return kExitSuccess;
    case ParsedArguments::Action::Version:
        std::printf("quillet-cli %s\n", QUILLET_VERSION);
        return kExitSuccess;
    case ParsedArguments::Action::Usage:
        return RunUsageError(context, parsed);
    case ParsedArguments::Action::Run:
        break;
    }
    context.folderGiven = parsed.line.folder.has_value();
    // A folder given on the command line wins over the default one, and folderGiven records which
    // of the two is used.
    context.folder = parsed.line.folder ? *parsed.line.folder : GetCertificateFolder();
    return RunCommand(context, parsed.line);
}
