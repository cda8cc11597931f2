// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Parsing exactly the given bytes: the one DER object they hold in full, or nothing. Bytes left
// over after the object mean the input is something else.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <type_traits>

// Runs `decode` over all of `der` and returns the object, owned by `Unique`, only when the
// decoding succeeded and used every byte. `decode` is an OpenSSL d2i function
// (`T* d2i(T**, const unsigned char**, long)`) or takes just the cursor and the length.
template <typename Unique, typename Decode> Unique ParseWhole(std::string_view der, Decode decode) {
    Unique object;
    if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        return object;
    const auto* start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* cursor = start;
    const auto length = static_cast<long>(der.size());
    if constexpr (std::is_invocable_v<Decode, const unsigned char**, long>)
        object.reset(decode(&cursor, length));
    else
        object.reset(decode(nullptr, &cursor, length));
    if (object && cursor != start + der.size())
        object.reset();
    return object;
}
