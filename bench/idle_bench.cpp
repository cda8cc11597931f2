// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What the real main window costs while nothing changes, with its own refresh timer, on the
// offscreen platform: the processor time of the whole program over 60 idle seconds (two of the
// watch's stat passes) against the bare polling floor (listing the folder and one stat per
// entry, once a second, for the same 60 seconds), and the time until a file added after the idle
// stretch is shown against the timer's period. A million files only when QUILLET_BENCH_MILLION=1.
// On 10,000 certificates (with a key and a request for every tenth), the processor time of
// everything the program does after one file is added, and after the first rows are shown at
// start-up, until it is quiet again.
#include "bench_folder.h"

#include "app/varnok_quillet_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kIdleSeconds = 60;

// Processor time of the whole program (every thread), in seconds.
double ProcessSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Serves the window's events until `done` holds (checked after each finished refresh), or for
// `limitMs`; false when the limit came first.
template <typename Done> bool ServeUntil(CVarnokQuilletDlg& window, Done&& done, int limitMs) {
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(&window, &CVarnokQuilletDlg::refreshFinished, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void ServeFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window with its own timer, once it shows every file of `folder`; null when it does not
// within ten minutes (the benchmark is then skipped).
std::unique_ptr<CVarnokQuilletDlg> OpenShowing(benchmark::State& state, const BenchFolder& folder) {
    UseFolder(folder);
    auto window = std::make_unique<CVarnokQuilletDlg>();
    window->show();
    if (!ServeUntil(
            *window, [&] { return window->filePaths().size() == folder.files; }, 600000)) {
        state.SkipWithError("the window did not show every file");
        window.reset();
    }
    return window;
}

// Processor time of the whole program per second while nothing happens, over five seconds.
double IdleSecondsPerSecond() {
    const double before = ProcessSeconds();
    ServeFor(5000);
    return (ProcessSeconds() - before) / 5;
}

// Processor time of one bare listing of `folder` (listing and one stat per entry), the median
// of five.
double BareListingSeconds(const fs::path& folder) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const double before = ThreadSeconds();
        benchmark::DoNotOptimize(BareListing(folder));
        runs.push_back(ThreadSeconds() - before);
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

// Serves events in one-second slices until `shown` holds and two slices in a row each took less
// processor time than `quietSeconds`: the program has nothing left to do. Returns the seconds
// served, or -1 after `limitSeconds`.
template <typename Shown>
double ServeUntilQuiet(Shown&& shown, double quietSeconds, int limitSeconds) {
    const auto start = std::chrono::steady_clock::now();
    int quietSlices = 0;
    for (int slice = 0; slice < limitSeconds; ++slice) {
        const double before = ProcessSeconds();
        ServeFor(1000);
        const bool quiet = ProcessSeconds() - before < quietSeconds;
        quietSlices = quiet && shown() ? quietSlices + 1 : 0;
        if (quietSlices == 2)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return -1;
}

// The longest the program may take to become quiet: the pairing of the old design took minutes
// on a loaded machine.
constexpr int kQuietLimitSeconds = 600;

bool Wanted(benchmark::State& state) {
    if (state.range(0) >= 1000000 && !MillionFilesWanted()) {
        state.SkipWithError("set QUILLET_BENCH_MILLION=1 for a million files");
        return false;
    }
    return true;
}

void BM_IdleWindowProcessorTime(benchmark::State& state) {
    if (!Wanted(state))
        return;
    const BenchFolder& folder = EmptyKeyFolderOf(static_cast<std::size_t>(state.range(0)));
    const auto window = OpenShowing(state, folder);
    if (!window)
        return;
    // Two ticks more, so that the first tick's work is over.
    ServeFor(2500);
    double idle = 0, floor = 0;
    for (auto _ : state) {
        const double before = ProcessSeconds();
        ServeFor(kIdleSeconds * 1000);
        idle += ProcessSeconds() - before;
        const double floorBefore = ThreadSeconds();
        for (int second = 0; second < kIdleSeconds; ++second)
            benchmark::DoNotOptimize(BareListing(folder.folder));
        floor += ThreadSeconds() - floorBefore;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["idle_cpu_ms"] = idle * 1e3 / runs;
    state.counters["floor_cpu_ms"] = floor * 1e3 / runs;
    state.counters["x_floor"] = floor > 0 ? idle / floor : 0;
    state.counters["files"] = static_cast<double>(folder.files);
}

void BM_TimeUntilAddedFileShown(benchmark::State& state) {
    if (!Wanted(state))
        return;
    const BenchFolder& folder = EmptyKeyFolderOf(static_cast<std::size_t>(state.range(0)));
    const auto window = OpenShowing(state, folder);
    if (!window)
        return;
    ServeFor(5000); // the idle stretch
    const fs::path added = folder.folder / "zz-added.key";
    double shown = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        WriteBenchFile(added, "");
        if (!ServeUntil(
                *window, [&] { return window->filePaths().size() == folder.files + 1; }, 60000)) {
            state.SkipWithError("the added file was not shown");
            break;
        }
        shown += static_cast<double>(clock.nsecsElapsed()) / 1e9;
        fs::remove(added);
        ServeUntil(
            *window, [&] { return window->filePaths().size() == folder.files; }, 60000);
        ServeFor(2500); // idle again
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["shown_ms"] = shown * 1e3 / runs;
    state.counters["tick_ms"] = CVarnokQuilletDlg::kRefreshIntervalMs;
    state.counters["x_tick"] = shown * 1e3 / runs / CVarnokQuilletDlg::kRefreshIntervalMs;
}

// One certificate added to the folder of 10,000 certificates, the window idle and quiet before:
// the processor time of the whole program from the write until it is quiet again (above its idle
// cost for as long), against one bare listing of the folder. Goal: x_bare_listing <= 3.
void BM_AddedFileProcessorTime(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(static_cast<std::size_t>(state.range(0)));
    const double listing = BareListingSeconds(folder.folder);
    const auto window = OpenShowing(state, folder);
    if (!window)
        return;
    const auto always = [] { return true; };
    if (ServeUntilQuiet(always, listing / 2, kQuietLimitSeconds) < 0) {
        state.SkipWithError("the window never became quiet after start-up");
        return;
    }
    const double idlePerSecond = IdleSecondsPerSecond();
    const std::string& certificate = SampleCertificates().front().der;
    double added = 0;
    // Removed at the end, so that the folder holds what the other benchmarks expect.
    struct Written : std::vector<fs::path> {
        ~Written() {
            std::error_code ignored;
            for (const fs::path& path : *this)
                fs::remove(path, ignored);
        }
    } written;
    for (auto _ : state) {
        const fs::path path =
            folder.folder / ("zz-added-" + std::to_string(written.size()) + ".crt");
        written.push_back(path);
        const std::size_t rows = window->filePaths().size() + 1;
        const double before = ProcessSeconds();
        WriteBenchFile(path, certificate);
        const double served = ServeUntilQuiet([&] { return window->filePaths().size() == rows; },
                                              listing / 2, kQuietLimitSeconds);
        if (served < 0) {
            state.SkipWithError("the window never became quiet after the file was added");
            return;
        }
        added += ProcessSeconds() - before - idlePerSecond * served;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["added_cpu_ms"] = added * 1e3 / runs;
    state.counters["idle_cpu_ms_per_s"] = idlePerSecond * 1e3;
    state.counters["bare_listing_ms"] = listing * 1e3;
    state.counters["x_bare_listing"] = added / runs / listing;
    state.counters["files"] = static_cast<double>(folder.files);
}

// The window opened on the folder of 10,000 certificates, with its own timer: the processor time
// of the whole program until the first rows are shown, and from then until every piece of
// start-up work (the pairing of keys included) is done and the program is quiet (above its idle
// cost for as long). Goal: x_first_rows <= 1.
void BM_StartUpWorkAfterFirstRows(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(static_cast<std::size_t>(state.range(0)));
    const double listing = BareListingSeconds(folder.folder);
    double firstRows = 0, afterRows = 0;
    for (auto _ : state) {
        UseFolder(folder);
        const double start = ProcessSeconds();
        auto window = std::make_unique<CVarnokQuilletDlg>();
        window->show();
        double shownAt = -1;
        QObject::connect(window.get(), &CVarnokQuilletDlg::refreshFinished, [&] {
            if (shownAt < 0 && window->filePaths().size() == folder.files)
                shownAt = ProcessSeconds();
        });
        if (!ServeUntil(
                *window, [&] { return shownAt >= 0; }, kQuietLimitSeconds * 1000)) {
            state.SkipWithError("the window did not show every file");
            return;
        }
        const auto always = [] { return true; };
        const double served = ServeUntilQuiet(always, listing / 2, kQuietLimitSeconds);
        if (served < 0) {
            state.SkipWithError("the window never became quiet after start-up");
            return;
        }
        const double quietAt = ProcessSeconds();
        const double idlePerSecond = IdleSecondsPerSecond();
        firstRows += shownAt - start;
        afterRows += quietAt - shownAt - idlePerSecond * served;
        window.reset();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_rows_cpu_ms"] = firstRows * 1e3 / runs;
    state.counters["after_rows_cpu_ms"] = afterRows * 1e3 / runs;
    state.counters["x_first_rows"] = firstRows > 0 ? afterRows / firstRows : 0;
    state.counters["files"] = static_cast<double>(folder.files);
}

} // namespace

BENCHMARK(BM_IdleWindowProcessorTime)
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddedFileProcessorTime)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpWorkAfterFirstRows)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeUntilAddedFileShown)
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RunBenchmarks(argc, argv);
}
