// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Passwords for quillet-cli: from a file (its first line), from standard input ("-"), or asked
// on the terminal without echo. Never from the command line. Held in SecretBytes.
//
// A password is one line: it ends at the first LF, and a CR just before that LF (or at the very
// end of input without one) belongs to the line end. A password that still holds a CR or a NUL
// byte is refused: tools read such bytes differently (a NUL ends a C string), so the file made
// with it would open with another password than the operator's, or not at all.
#pragma once

#include "fileio/secret_bytes.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// The password of `line` (the bytes of a file or input, from its start): its first line without
// the line end. False, with `error` set, when the line holds a NUL or a CR.
bool TakePasswordLine(std::string_view line, SecretBytes& password, std::string& error);

// The first line of the file at `path`, or of `standardInput` when `path` is "-". False, with
// `error` set, when it cannot be read or is refused.
bool ReadPasswordFile(const std::filesystem::path& path, int standardInput, SecretBytes& password,
                      std::string& error);

// True when `input` is a terminal, where a password can be asked.
bool CanAskPassword(int input);

// Asks on the terminal `terminal` (the prompt written to `prompts`) without echo. With `confirm`,
// asks a second time and fails when the two differ. False, with `error` set, on failure. The
// terminal's settings are put back however the prompt ends, a SIGINT (Ctrl-C), SIGQUIT, SIGTERM
// or SIGHUP included: the signal then ends the program as it would have without the prompt.
bool AskPassword(int terminal, std::FILE* prompts, const std::string& prompt, bool confirm,
                 SecretBytes& password, std::string& error);
