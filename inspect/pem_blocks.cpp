// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/pem_blocks.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

// Both marker prefixes end in a space so the label follows them; kDashes closes the BEGIN and the
// END line alike.
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// True when only blanks and a CR stand between `from` and the end of its line (or of the text);
// `next` is then where the next line starts.
bool LineEndsAt(std::string_view text, std::size_t from, std::size_t& next) {
    std::size_t at = from;
    // Skips spaces, tabs and CRs in any order; any other character before the newline means the
    // marker line goes on, so it is not a marker.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
        ++at;
    if (at < text.size() && text[at] != '\n')
        return false;
    // At the end of the text `next` is the text's size; otherwise it is just past the newline. For
    // example, "-----\r\nMII" read from after the dashes skips the CR, finds the newline and gives
    // the index of the M.
    next = at < text.size() ? at + 1 : at;
    return true;
}

} // namespace

std::optional<PemBlockView> NextPemBlock(std::string_view text, std::size_t from) {
    for (std::size_t begin = text.find(kBegin, from); begin != std::string_view::npos;
         begin = text.find(kBegin, begin + 1)) {
        // A BEGIN marker counts only at the start of a line; the search resumes one character
        // later.
        if (begin > 0 && text[begin - 1] != '\n')
            continue;
        const std::size_t labelStart = begin + kBegin.size();
        const std::size_t labelEnd = text.find(kDashes, labelStart);
        // No closing dashes after this label means none after any later BEGIN either, so the
        // search ends here.
        if (labelEnd == std::string_view::npos)
            return std::nullopt;
        PemBlockView block;
        block.label = text.substr(labelStart, labelEnd - labelStart);
        std::size_t bodyStart = 0;
        // A newline in the label means the dashes found lie on a later line; such a BEGIN is
        // passed over.
        if (block.label.find('\n') != std::string_view::npos ||
            !LineEndsAt(text, labelEnd + kDashes.size(), bodyStart))
            continue;
        // The END line must repeat the label exactly.
        const std::string end = std::string(kEnd) + std::string(block.label) + std::string(kDashes);
        for (std::size_t close = text.find(end, bodyStart); close != std::string_view::npos;
             close = text.find(end, close + 1)) {
            if (close > 0 && text[close - 1] != '\n')
                continue;
            // `block.end` is set only when the END line ends cleanly; otherwise the search moves
            // to the next occurrence.
            if (!LineEndsAt(text, close + end.size(), block.end))
                continue;
            block.body = text.substr(bodyStart, close - bodyStart);
            const std::size_t firstLineEnd = block.body.find('\n');
            // The body has headers when its first line holds a colon.
            block.headers = block.body.substr(0, firstLineEnd).find(':') != std::string_view::npos;
            return block;
        }
        // A BEGIN with no valid END closes the search; later BEGINs are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

bool DecodePemBody(std::string_view body, std::string& der) {
    der.clear();
    // EVP_DecodeUpdate takes an int length.
    if (body.size() > INT_MAX)
        return false;
    const std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> context(
        EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
    if (!context)
        return false;
    // Every 4 base64 characters give at most 3 bytes, plus 3 bytes of slack; 100 characters
    // reserve 78 bytes.
    der.resize(body.size() / 4 * 3 + 3);
    EVP_DecodeInit(context.get());
    int length = 0;
    int tail = 0;
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    // EVP_DecodeUpdate returns a negative value on bad input, and EVP_DecodeFinal returns 1 on
    // success; the final bytes are written after the first `length`.
    if (EVP_DecodeUpdate(context.get(), out, &length,
                         reinterpret_cast<const unsigned char*>(body.data()),
                         static_cast<int>(body.size())) < 0 ||
        EVP_DecodeFinal(context.get(), out + length, &tail) != 1) {
        der.clear();
        return false;
    }
    // Shrinks `der` to the bytes actually decoded.
    der.resize(static_cast<std::size_t>(length + tail));
    return true;
}
