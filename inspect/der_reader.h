// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Reading DER elements one after another, for the few places that need the exact bytes of an
// element (a certificate's to-be-signed part) or a small structure without OpenSSL's decoders.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

using DerBytes = std::span<const unsigned char>;

inline constexpr unsigned char kDerIntegerTag = 0x02;
inline constexpr unsigned char kDerBitStringTag = 0x03;
inline constexpr unsigned char kDerSequenceTag = 0x30;

// Refuses whatever is not strict DER: an indefinite or longer than needed length, a length of
// more than three bytes (16 MiB), or contents that run past the end. A refused element leaves
// the reader where it was.
class StrictDerReader {
public:
    explicit StrictDerReader(DerBytes bytes) : m_rest(bytes) {}
    explicit StrictDerReader(std::string_view bytes)
        : m_rest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) {}

    bool AtEnd() const { return m_rest.empty(); }
    // The tag of the next element; nothing at the end.
    std::optional<unsigned char> PeekTag() const {
        if (m_rest.empty())
            return std::nullopt;
        return m_rest[0];
    }

    // The contents of the next element, which must carry `tag`.
    std::optional<DerBytes> Read(unsigned char tag) {
        const std::optional<Element> element = Next(tag);
        if (!element)
            return std::nullopt;
        m_rest = m_rest.subspan(element->whole.size());
        return element->contents;
    }

    // The whole next element (tag, length and contents), which must carry `tag`.
    std::optional<DerBytes> ReadElement(unsigned char tag) {
        const std::optional<Element> element = Next(tag);
        if (!element)
            return std::nullopt;
        m_rest = m_rest.subspan(element->whole.size());
        return element->whole;
    }

    // The next element, which must carry `tag`, as text: its contents and, when `whole` is given,
    // the whole element. False, and nothing read, when it is not there.
    bool Read(unsigned char tag, std::string_view& contents, std::string_view* whole = nullptr) {
        const std::optional<Element> element = Next(tag);
        if (!element)
            return false;
        contents = TextOf(element->contents);
        if (whole != nullptr)
            *whole = TextOf(element->whole);
        m_rest = m_rest.subspan(element->whole.size());
        return true;
    }

private:
    static std::string_view TextOf(DerBytes bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    struct Element {
        DerBytes whole;
        DerBytes contents;
    };

    std::optional<Element> Next(unsigned char tag) const {
        if (m_rest.size() < 2 || m_rest[0] != tag)
            return std::nullopt;
        std::size_t length = m_rest[1];
        std::size_t headerSize = 2;
        if (length >= 0x80) {
            const std::size_t lengthBytes = length & 0x7F;
            // No indefinite length, nothing longer than three bytes, no leading zero.
            if (lengthBytes == 0 || lengthBytes > 3 || m_rest.size() < 2 + lengthBytes ||
                m_rest[2] == 0)
                return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < lengthBytes; ++i)
                length = (length << 8) | m_rest[2 + i];
            if (length < 0x80)
                return std::nullopt;
            headerSize += lengthBytes;
        }
        if (m_rest.size() - headerSize < length)
            return std::nullopt;
        return Element{m_rest.subspan(0, headerSize + length), m_rest.subspan(headerSize, length)};
    }

    DerBytes m_rest;
};
