// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Why a file yields nothing of what it was meant to hold, as a typed code, and the one table of
// texts for those codes: every reader (the records, the import, the window's decoder) tells a
// failed read or unusable bytes through it.
#pragma once

#include "fileio/file_io.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class FileFault : std::uint8_t {
    None,
    // The file itself (an errno value is kept beside where there is one).
    OpenFailed,       // could not be looked at or opened
    Folder,           // the path names a folder
    NotRegular,       // a FIFO, device or socket
    StatusFailed,     // the opened file's status could not be read
    TooLarge,         // larger than kMaxReadFileSize
    ReadFailed,       // reading failed
    ChangedWhileRead, // it ended at another length than it had when it was opened
    OutOfMemory,
    // What its bytes hold.
    Empty,              // no bytes at all
    NotRecognised,      // neither a certificate, a private key nor a signing request
    DamagedPem,         // a PEM block whose base64 or framing is broken
    UnknownPemBlock,    // a PEM block of another kind (its label is kept beside)
    UnreadablePemBlock, // a PEM block of a known kind whose contents do not parse (label beside)
    WrongKind,          // a certificate, key or request, but not what the name says (kind beside)
};

// The fault as a sentence fragment that follows the file's name ("web.crt: cannot be opened
// (Permission denied)"). `errorNumber` is the errno value kept with the fault; `detail` the label
// of a PEM block, or what a file of the wrong kind holds ("a private key").
std::u16string FileFaultText(FileFault fault, int errorNumber = 0, std::string_view detail = {});

// True for a fault of the file itself (it could not be opened or read whole), false for None and
// for the faults of what its bytes hold.
bool IsFaultOfTheFile(FileFault fault);

// The fault of a read; FileFault::None when it read the whole file.
FileFault FaultOfRead(const FileReadResult& read);

// The "Error" entry the window's decoder lists for a read that failed (its fixed wording), for a
// fault of the file itself; empty for FileFault::None and the faults of the bytes.
std::u16string_view DecoderReadFailureText(FileFault fault);
