// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Dropping a bundle of certificates into the certificate folder: how the import's time grows
// from 1,000 to 10,000 certificates (linear work gives a ratio near 10), and how long the real
// main window's event loop is kept from running while it brings in 10,000. Each figure comes
// with a bare listing of the written folder, measured in the same run, as its reference.
//
// The bundles hold Ed25519 certificates without a subject name, all in one file, so that every
// output is named after the file (bundle.crt, bundle-2.crt, ...).
#include "bench_folder.h"
#include "event_probe.h"

#include "actions/drop_import.h"
#include "app/varnok_quillet_dlg.h"
#include "import/folder_import.h"
#include "platform/message_box.h"
#include "platform/service_hook.h"
#include "support/cert_builder.h"
#include "support/import_asking.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path>& MadeFolders() {
    static std::vector<fs::path> folders;
    return folders;
}

fs::path NewFolder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    MadeFolders().push_back(pattern);
    return pattern;
}

// A PEM bundle of `count` certificates, made once per size.
const fs::path& Bundle(int count) {
    static std::map<int, fs::path> bundles;
    if (const auto found = bundles.find(count); found != bundles.end())
        return found->second;
    const fs::path folder = NewFolder("quillet-bundle");
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += DerToPem(
            CertBuilder().Key(KeyParams::Ed25519()).Digest("").Subject({}).Serial(i).BuildDer());
    }
    if (text.size() > kMaxReadFileSize)
        throw std::runtime_error("the bundle is larger than an import reads");
    WriteBenchFile(folder / "bundle.pem", text);
    return bundles[count] = folder / "bundle.pem";
}

void Empty(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

// Imports the bundle of `count` into an empty folder; returns the seconds it took, and the
// seconds of a bare listing of the written folder in `listing`.
double ImportOnce(int count, const fs::path& folder, double& listing) {
    Empty(folder);
    const std::vector<fs::path> sources = {Bundle(count)};
    std::size_t written = 0;
    const double seconds = Seconds([&] {
        written = ImportFilesAsking(sources, folder, [](const fs::path&) {
                      return false;
                  }).written.size();
    });
    if (written != static_cast<std::size_t>(count))
        throw std::runtime_error("the import did not write every certificate");
    listing = Seconds([&] { benchmark::DoNotOptimize(BareListing(folder)); });
    return seconds;
}

// 1,000 and 10,000 certificates in the same run: the time of each, its bare listing, and the
// ratio of the two imports.
void BM_ImportBundle1000And10000(benchmark::State& state) {
    const fs::path folder = NewFolder("quillet-import");
    double small = 0, large = 0, smallListing = 0, largeListing = 0;
    for (auto _ : state) {
        double listing = 0;
        small += ImportOnce(1000, folder, listing);
        smallListing += listing;
        large += ImportOnce(10000, folder, listing);
        largeListing += listing;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms_1000"] = small * 1e3 / runs;
    state.counters["listing_1000_ms"] = smallListing * 1e3 / runs;
    state.counters["x_listing_1000"] = small / smallListing;
    state.counters["ms_10000"] = large * 1e3 / runs;
    state.counters["listing_10000_ms"] = largeListing * 1e3 / runs;
    state.counters["x_listing_10000"] = large / largeListing;
    state.counters["ratio_10000_1000"] = large / small;
    Empty(folder);
}

// Answers every box with OK: the question before many outputs, where the import asks it.
class AnswerOk final : public InstalledService<MessageBoxService> {
public:
    int Show(QWidget*, const QString&, const QString&, unsigned) override { return kAnswerOk; }
};

// The window open on an empty folder, 10,000 certificates dropped on it: the longest gap of a
// 2 ms probe timer beyond its period until the import has ended, and the import's time.
void BM_ImportStallOfTheWindow10000(benchmark::State& state) {
    const fs::path dataHome = NewFolder("quillet-import-window");
    const fs::path folder = dataHome / "Morvel" / "Certificates";
    fs::create_directories(folder);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome.native()));
    const fs::path bundle = Bundle(10000);
    const AnswerOk answers;
    double stallMs = 0, importMs = 0, listing = 0;
    for (auto _ : state) {
        Empty(folder);
        CVarnokQuilletDlg window;
        window.show();
        QEventLoop loop;
        bool started = false;
        qint64 startNs = 0, endNs = 0;
        EventLoopProbe probe([&](qint64 now, double) {
            // Ended once the drop's import object is gone (an import on the window's thread
            // has none, and has ended when the call returned).
            if (started && window.findChild<QObject*>(QStringLiteral("dropImport")) == nullptr) {
                endNs = now;
                loop.quit();
            }
        });
        QTimer::singleShot(0, &window, [&] {
            startNs = probe.ElapsedNs();
            started = true;
            probe.Start();
            ImportDroppedFiles(&window, {bundle});
        });
        loop.exec();
        stallMs = std::max(stallMs, probe.LongestGapMs());
        importMs += static_cast<double>(endNs - startNs) / 1e6;
        listing += Seconds([&] { benchmark::DoNotOptimize(BareListing(folder)); });
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["stall_ms"] = stallMs;
    state.counters["import_ms"] = importMs / runs;
    state.counters["listing_ms"] = listing * 1e3 / runs;
    state.counters["x_listing"] = stallMs / (listing * 1e3 / runs);
    Empty(folder);
}

} // namespace

BENCHMARK(BM_ImportBundle1000And10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportStallOfTheWindow10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int status = RunBenchmarks(argc, argv);
    std::error_code ignored;
    for (const fs::path& folder : MadeFolders())
        fs::remove_all(folder, ignored);
    return status;
}
