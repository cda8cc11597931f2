// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// How long the real main window's event loop is kept from running, with the window's own
// refresh timer, on the folders that froze it: 10,000 certificates at first open, 100,000 empty
// key files at first open and at idle ticks, and twenty 1 MiB certificates with 85,000 issuer
// attributes each that someone touches once a second. The probe (event_probe.h) notes the longest
// gap between two of its runs beyond its period; the goal is 16 ms, one frame.
#include "bench_folder.h"
#include "event_probe.h"

#include "app/varnok_quillet_dlg.h"
#include "support/cert_builder.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kGoalMs = 16;

// Folders made here, removed when the program ends.
std::vector<fs::path>& MadeDataHomes() {
    static std::vector<fs::path> homes;
    return homes;
}

BenchFolder NewFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillet-stall-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    BenchFolder folder;
    folder.dataHome = pattern;
    folder.folder = folder.dataHome / "Morvel" / "Certificates";
    fs::create_directories(folder.folder);
    MadeDataHomes().push_back(folder.dataHome);
    return folder;
}

const BenchFolder& EmptyKeyFolder() {
    static const BenchFolder folder = [] {
        BenchFolder made = NewFolder();
        char name[32];
        for (int i = 0; i < 100000; ++i) {
            std::snprintf(name, sizeof name, "k%06d.key", i);
            const int fd = ::open((made.folder / name).c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                throw std::system_error(errno, std::generic_category(), "open");
            ::close(fd);
        }
        made.files = 100000;
        return made;
    }();
    return folder;
}

constexpr int kHostileFiles = 20;
constexpr int kHostileAttributes = 85000;

const BenchFolder& HostileFolder() {
    static const BenchFolder folder = [] {
        BenchFolder made = NewFolder();
        NameList issuer;
        issuer.reserve(kHostileAttributes);
        for (int i = 0; i < kHostileAttributes; ++i)
            issuer.push_back({"2.5.4.11", V_ASN1_UTF8STRING, "u", false});
        const std::string der = CertBuilder()
                                    .San({SanEntry::Ip(std::string("\x0A\x00\x00\x01", 4))})
                                    .Issuer(issuer)
                                    .BuildDer();
        for (int i = 0; i < kHostileFiles; ++i)
            WriteBenchFile(made.folder / ("hostile-" + std::to_string(i) + ".crt"), der);
        made.certificates = made.files = kHostileFiles;
        return made;
    }();
    return folder;
}

// Resident memory in kB: "VmRSS" now, or "VmHWM", the peak since the last ResetPeak.
long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Run {
    double stallMs = 0;               // the longest gap of the probe beyond its period
    double idleStallMs = 0;           // the same once every row was shown
    double rowsAfterFirstTickMs = -1; // from the window's first tick until every row is shown
};

// Opens the window on `folder` and serves its events for `duration` after every row is shown
// (or for `duration` in all, when `afterRows` is false), with the probe running. `endKb`, when
// given, receives the resident memory at the end, the window still open.
Run Watch(const BenchFolder& folder, std::chrono::milliseconds duration, bool afterRows,
          long* endKb = nullptr) {
    UseFolder(folder);
    QEventLoop loop;
    Run run;
    qint64 firstTickNs = -1, shownNs = -1, startNs = 0;
    std::optional<CVarnokQuilletDlg> window;
    EventLoopProbe probe([&](qint64 now, double gapMs) {
        run.stallMs = std::max(run.stallMs, gapMs);
        if (shownNs >= 0)
            run.idleStallMs = std::max(run.idleStallMs, gapMs);
        if (shownNs < 0 && window->filePaths().size() == folder.files) {
            shownNs = now;
            if (firstTickNs >= 0)
                run.rowsAfterFirstTickMs = static_cast<double>(now - firstTickNs) / 1e6;
        }
        const qint64 from = afterRows ? shownNs : startNs;
        if (from >= 0 && now - from >= duration.count() * 1000000LL)
            loop.quit();
        // Nothing shown after a minute: give up.
        if (now - startNs > 60000000000LL)
            loop.quit();
    });
    window.emplace();
    window->show();

    // The first tick is noted before the window handles it.
    QTimer* refreshTimer = window->findChild<QTimer*>(QStringLiteral("refreshTimer"));
    struct TickWatch : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Timer)
                seen();
            return false;
        }
    } tickWatch;
    tickWatch.seen = [&] {
        if (firstTickNs < 0)
            firstTickNs = probe.ElapsedNs();
    };
    if (refreshTimer != nullptr)
        refreshTimer->installEventFilter(&tickWatch);

    startNs = probe.ElapsedNs();
    probe.Start();
    loop.exec();
    if (endKb != nullptr)
        *endKb = StatusKilobytes("VmRSS");
    if (refreshTimer != nullptr)
        refreshTimer->removeEventFilter(&tickWatch);
    return run;
}

void Report(benchmark::State& state, const std::vector<Run>& runs, bool rows) {
    double stall = 0, idle = 0, shown = 0;
    for (const Run& run : runs) {
        stall = std::max(stall, run.stallMs);
        idle = std::max(idle, run.idleStallMs);
        shown = std::max(shown, run.rowsAfterFirstTickMs);
    }
    state.counters["stall_ms"] = stall;
    state.counters["x_goal"] = stall / kGoalMs;
    state.counters["idle_stall_ms"] = idle;
    if (rows)
        state.counters["rows_ms"] = shown;
}

// First open of 10,000 certificates (and their keys and requests): the longest stall, and how
// long after the first tick every row is on the list. Reference: reading every file once on one
// thread, which is what the first tick used to keep the window waiting for.
void BM_StallFirstOpen10000Certificates(benchmark::State& state) {
    const BenchFolder& folder = FolderOf(10000);
    std::vector<Run> runs;
    double redecode = 0;
    for (auto _ : state) {
        runs.push_back(Watch(folder, std::chrono::milliseconds(1500), true));
        if (runs.back().rowsAfterFirstTickMs < 0) {
            state.SkipWithError("the rows never showed every file");
            return;
        }
        redecode += Seconds([&] {
            benchmark::DoNotOptimize(RedecodeEverything(folder.folder, ReadCertificateProperties));
        });
    }
    Report(state, runs, true);
    state.counters["redecode_ms"] = redecode * 1000 / static_cast<double>(runs.size());
    state.counters["x_redecode"] = state.counters["rows_ms"] / state.counters["redecode_ms"];
}

// First open of 100,000 empty key files, then three idle ticks.
void BM_StallFirstOpen100000EmptyKeys(benchmark::State& state) {
    const BenchFolder& folder = EmptyKeyFolder();
    std::vector<Run> runs;
    double floor = 0;
    for (auto _ : state) {
        runs.push_back(Watch(folder, std::chrono::milliseconds(3200), true));
        if (runs.back().rowsAfterFirstTickMs < 0) {
            state.SkipWithError("the rows never showed every file");
            return;
        }
        floor += Seconds([&] { benchmark::DoNotOptimize(BareListing(folder.folder)); });
    }
    Report(state, runs, true);
    state.counters["floor_ms"] = floor * 1000 / static_cast<double>(runs.size());
}

// Twenty hostile certificates, each touched once a second for five seconds while the window
// runs; then two seconds more. Also the peak resident memory over that time.
void BM_StallHostileCertificatesTouched(benchmark::State& state) {
    const BenchFolder& folder = HostileFolder();
    std::vector<Run> runs;
    long peakKb = 0, beforeKb = 0, afterKb = 0;
    for (auto _ : state) {
        ResetPeak();
        beforeKb = StatusKilobytes("VmRSS");
        std::atomic<bool> stop{false};
        std::thread toucher([&] {
            for (int second = 0; second < 5 && !stop.load(); ++second) {
                for (int i = 0; i < kHostileFiles; ++i) {
                    const fs::path path = folder.folder / ("hostile-" + std::to_string(i) + ".crt");
                    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                }
                for (int wait = 0; wait < 100 && !stop.load(); ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        runs.push_back(Watch(folder, std::chrono::milliseconds(7000), false, &afterKb));
        stop = true;
        toucher.join();
        peakKb = std::max(peakKb, StatusKilobytes("VmHWM"));
    }
    Report(state, runs, false);
    // Resident memory when the window opened, its peak, and what the open window held at the end.
    state.counters["rss_before_MB"] = static_cast<double>(beforeKb) / 1024;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024;
    state.counters["rss_end_MB"] = static_cast<double>(afterKb) / 1024;
    state.counters["folder_MB"] =
        static_cast<double>(kHostileFiles * fs::file_size(folder.folder / "hostile-0.crt")) /
        (1024 * 1024);
}

// The reference for every stall above: a bare Qt program (no window, no folder) running the same
// probe for seven seconds. On a shared virtual machine the host holds any event loop now and
// then, so an absolute stall alone says little.
void BM_StallBareQtProgram(benchmark::State& state) {
    double stallMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        EventLoopProbe probe([&](qint64 now, double) {
            if (now >= 7000LL * 1000000)
                loop.quit();
        });
        probe.Start();
        loop.exec();
        stallMs = std::max(stallMs, probe.LongestGapMs());
    }
    state.counters["stall_ms"] = stallMs;
    state.counters["x_goal"] = stallMs / kGoalMs;
}

} // namespace

BENCHMARK(BM_StallBareQtProgram)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallFirstOpen10000Certificates)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallFirstOpen100000EmptyKeys)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallHostileCertificatesTouched)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int status = RunBenchmarks(argc, argv);
    std::error_code ignored;
    for (const fs::path& home : MadeDataHomes())
        fs::remove_all(home, ignored);
    return status;
}
