// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// libFuzzer entry point: bytes straight into the recognition of dropped files, as if read from a
// file. Every object recognised must be recognised again, from the bytes that would be written,
// as exactly itself: one object of the same kind, bytes, public key and common name. A refusal
// must say why.
#include "inspect/object_recognition.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "recognition_fuzzer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ImportClassification result = ClassifyImportBytes(bytes);
    if (result.refused()) {
        if (result.refusal.empty())
            Fail("a refusal without a reason");
        return 0;
    }
    if (!result.refusal.empty())
        Fail("objects and a refusal at once");
    for (const ImportedObject& object : result.objects) {
        if (object.bytes.empty())
            Fail("an object without bytes");
        const ImportClassification again = ClassifyImportBytes(object.bytes);
        if (again.objects.size() != 1)
            Fail("a recognised object is not one object when recognised again");
        if (!(again.objects[0] == object))
            Fail("a recognised object is recognised again as something else");
    }
    return 0;
}
