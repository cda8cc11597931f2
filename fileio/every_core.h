// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Work on many files shared out among the processors this process may run on.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(i) for every i below `count`, on every core this process may run on (helpers only
// when there are at least eight items per helper); returns when all are done.
void ForEachOnEveryCore(std::size_t count, const std::function<void(std::size_t)>& work);
