// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli list: every listed file in the window's order. The text reads the certificates
// alone (its lines show nothing of keys and requests but their names); JSON reads every file,
// pairs them and gives the chain of every certificate.

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "cli/record_views.h"
#include "fileio/secret_bytes.h"
#include "inspect/certificate_decoder.h"
#include "records/certificate_chain.h"

namespace {

// The chains of the certificates of `files`, in its order (null where a file holds none). Their
// links refer to the records of `files`, which must outlive them.
std::vector<std::shared_ptr<const CertificateChain>>
ChainsOf(const std::vector<FolderFile>& files) {
    CertificateChains chains(SystemTrustStore());
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (const CertificateRecord* certificate = files[i].record.certificate.get())
            chains.Put(
                i, files[i].path,
                std::shared_ptr<const CertificateRecord>(std::shared_ptr<void>(), certificate));
    }
    chains.Update();
    std::vector<std::shared_ptr<const CertificateChain>> found(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        found[i] = chains.ChainOf(i);
    return found;
}

} // namespace

int RunList(const CliContext& context, const CommandLine& line) {
    if (context.folder.empty()) {
        PrintError(context, kNoFolderText);
        return kExitFailure;
    }
    WarnOfFolderExposure(context);
    // JSON reads every key, to pair it.
    std::optional<NoCoreDumps> keysHeld;
    if (line.json)
        keysHeld.emplace();
    std::vector<FolderFile> files;
    std::error_code error;
    const FileKinds read = line.json ? FileKinds::All() : FileKinds{true, false, false};
    if (!ReadFolderFiles(context.folder, FileKinds::All(), read, FolderReading::Records, files,
                         error)) {
        PrintError(context,
                   TerminalPath(context.folder) + ": cannot be read (" + error.message() + ")");
        return kExitFailure;
    }
    const auto now = std::chrono::system_clock::now();
    if (line.json) {
        const std::vector<std::shared_ptr<const CertificateChain>> chains = ChainsOf(files);
        JsonWriter writer;
        writer.BeginArray();
        for (std::size_t i = 0; i < files.size(); ++i)
            WriteFileJson(writer, files[i].path, files[i].record,
                          PartnersOf(files[i].record, files), now, chains[i].get());
        writer.EndArray();
        PrintLine(context, writer.text());
        return kExitSuccess;
    }
    const std::optional<long> utcOffset = CurrentUtcOffset();
    for (const FolderFile& file : files)
        PrintLine(context, ListLine(file, now, utcOffset));
    return kExitSuccess;
}
