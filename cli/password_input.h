// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Passwords for quillet-cli: from a file (its first line), from standard input ("-"), or asked
// on the terminal without echo. Never from the command line. Held in SecretBytes, so they are
// cleansed after use.
#pragma once

#include "export/certificate_export.h"

#include <filesystem>
#include <string>

// The first line of the file at `path` (without its line end), or of standard input when `path`
// is "-". False, with `error` set, when it cannot be read.
bool ReadPasswordFile(const std::filesystem::path& path, SecretBytes& password, std::string& error);

// True when standard input is a terminal, where a password can be asked.
bool CanAskPassword();

// Asks on the terminal (standard input, prompt on standard error) without echo. With `confirm`,
// asks a second time and fails when the two differ. False, with `error` set, on failure.
bool AskPassword(const std::string& prompt, bool confirm, SecretBytes& password,
                 std::string& error);
