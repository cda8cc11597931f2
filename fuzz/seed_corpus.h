// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The frame of the seed corpus makers: the folder named on the command line is made, each seed
// is written into it as a file of its own, and a failure of either ends the maker with a message.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

// Writes one seed, `bytes`, as the file `name` of the corpus folder; throws when it cannot.
using SeedWriter = std::function<void(const std::string& name, std::string_view bytes)>;

// What `build()` makes for the seed `name`; a failure to make it names the seed.
template <typename Build> std::string MadeSeed(std::string_view name, Build&& build) {
    try {
        return build();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(name) + ": " + e.what());
    }
}

// The whole of a maker's main: `seeds` is called once with the writer of the folder that argv
// names. Returns the exit status: 0 once every seed is written, 64 for a wrong command line, 1
// when a seed could not be made or written.
inline int WriteSeedCorpus(int argc, char** argv,
                           const std::function<void(const SeedWriter&)>& seeds) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    int written = 0;
    const SeedWriter write = [&](const std::string& name, std::string_view bytes) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + (folder / name).string());
        ++written;
    };
    try {
        seeds(write);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%d seed files in %s\n", written, folder.c_str());
    return 0;
}
