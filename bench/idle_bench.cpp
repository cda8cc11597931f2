// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What the real main window costs while nothing changes, with its own refresh timer, on the
// offscreen platform: the processor time of the whole program over 20 idle seconds against the
// bare polling floor (listing the folder and one stat per entry, once a second, for the same 20
// seconds), and the time until a file added after the idle stretch is shown against the
// timer's period. A million files only when QUILLET_BENCH_MILLION=1.
#include "bench_folder.h"

#include "app/varnok_quillet_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kIdleSeconds = 20;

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

} // namespace

BENCHMARK(BM_IdleWindowProcessorTime)
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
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
