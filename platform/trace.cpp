// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/trace.h"

#include "platform/text_codec.h"

namespace {
// A function-local static holds the one sink for the process, null until SetTraceSink sets it;
// Trace and TraceAscii write nothing while it is null.
TraceSink*& Sink() {
    static TraceSink* sink = nullptr;
    return sink;
}
} // namespace

void SetTraceSink(TraceSink* sink) {
    Sink() = sink;
}

bool TraceEnabled() {
    return Sink() != nullptr;
}

void Trace(std::u16string_view text) {
    if (TraceSink* sink = Sink())
        sink->Write(text);
}

void TraceAscii(std::string_view text) {
    if (TraceSink* sink = Sink())
        sink->Write(Utf8ToUtf16(text));
}
