// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The refresh under a folder that another thread keeps changing: among thousands of files, some
// appear, change, move and vanish between and during refreshes, names carry newlines and control
// characters, hostile entries come and go, the folder is swapped for a file, a link and a folder
// nobody may read, and the real generator script writes into it, while the window's own timer and
// extra ticks refresh and the test clicks and selects rows. The rows and the per-row state must
// agree at every adoption and every click, and once the churn ends every row must hold what
// reading its file afresh gives.
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "catalogue/certificate_rows.h"
#include "catalogue/display_text.h"
#include "platform/text_codec.h"
#include "refresh_wait.h"
#include "res/dialog_templates.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr auto kChurnTime = std::chrono::seconds(12);
// Files that stay put through the churn, so that every rebuild walks thousands of rows.
constexpr int kSteadyFiles = 3000;
constexpr int kSteadyCertificates = 200;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

bool IsListedKind(const fs::path& path) {
    const fs::path extension = path.filename().extension();
    return extension == ".crt" || extension == ".key" || extension == ".csr";
}

std::int64_t ModifiedNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
}

// The files the list should show for `folder` now: regular files (links followed) with a listed
// extension, oldest last-write time first and by path among equal times.
std::vector<fs::path> ExpectedListing(const fs::path& folder) {
    std::vector<std::pair<std::int64_t, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        struct stat st {};
        if (!IsListedKind(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        found.emplace_back(ModifiedNs(st), path);
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (auto& entry : found)
        paths.push_back(std::move(entry.second));
    return paths;
}

// Changes the certificate folder at random until told to stop. Every file-system call reports
// its failures through error codes: the folder may be swapped away under any of them.
class FolderChurn {
public:
    FolderChurn(fs::path folder, std::vector<std::string> certificates)
        : m_folder(std::move(folder)), m_certificates(std::move(certificates)) {}

    void Run() {
        try {
            std::mt19937 random(20240101u);
            while (!m_stop.load()) {
                Step(random);
                ++m_steps;
                if (random() % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
            }
            SwapBack();
        } catch (...) {
            m_failed = true;
        }
    }

    void Stop() { m_stop = true; }
    bool failed() const { return m_failed; }
    long long steps() const { return m_steps; }
    long long swaps() const { return m_swaps; }

private:
    static constexpr std::array<const char*, 10> kStems = {
        "alpha",   "beta",      "gamma",     "delta",        "x.crt",
        "caf\xE9", "new\nline", "tab\there", "bell\x07\x01", "esc\x1b[31mred"};
    static constexpr std::array<const char*, 3> kKinds = {".crt", ".key", ".csr"};

    fs::path RandomName(std::mt19937& random) const {
        return m_folder /
               (std::string(kStems[random() % kStems.size()]) + kKinds[random() % kKinds.size()]);
    }

    void Write(const fs::path& path, std::mt19937& random) {
        std::string bytes;
        if (path.extension() == ".crt")
            bytes = m_certificates[random() % m_certificates.size()];
        else
            bytes = "-----BEGIN PRIVATE KEY-----\n" + std::to_string(random()) + "\n";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Sometimes only part of the file, as a writer caught in the middle would leave it.
        const std::size_t length = random() % 5 == 0 ? bytes.size() / 2 : bytes.size();
        out.write(bytes.data(), static_cast<std::streamsize>(length));
    }

    void Touch(const fs::path& path, std::mt19937& random) {
        // Times a few seconds apart and sometimes equal, so the order changes and ties occur.
        const timespec when{static_cast<time_t>(1'700'000'000 + random() % 8), 0};
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    void Plant(std::mt19937& random) {
        std::error_code error;
        const auto toggle = [&](const fs::path& path, auto create) {
            if (fs::symlink_status(path, error).type() != fs::file_type::not_found)
                fs::remove_all(path, error);
            else
                create(path);
        };
        switch (random() % 7) {
        case 0:
            toggle(m_folder / "loop.crt",
                   [&](const fs::path& p) { fs::create_symlink(p.filename(), p, error); });
            break;
        case 1:
            toggle(m_folder / "dangling.key",
                   [&](const fs::path& p) { fs::create_symlink("nowhere", p, error); });
            break;
        case 2:
            toggle(m_folder / "x.crt", [&](const fs::path& p) { ::mkfifo(p.c_str(), 0600); });
            break;
        case 3:
            toggle(m_folder / "y.crt", [&](const fs::path& p) {
                fs::create_directory(p, error);
                WriteAt(p / "inner.crt", m_certificates.front());
            });
            break;
        case 4:
            toggle(m_folder / "locked.crt", [&](const fs::path& p) {
                WriteAt(p, m_certificates.front());
                ::chmod(p.c_str(), 0);
            });
            break;
        case 5:
            toggle(m_folder / "huge.crt", [&](const fs::path& p) {
                const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    [[maybe_unused]] const int ignored = ::ftruncate(fd, 50 * 1024 * 1024);
                    ::close(fd);
                }
            });
            break;
        default:
            toggle(m_folder / "link-to-alpha.crt",
                   [&](const fs::path& p) { fs::create_symlink("alpha.crt", p, error); });
            break;
        }
    }

    static void WriteAt(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Puts something else where the folder was, in turn a plain file, a link to another folder
    // and a folder that only its owner's privileges can read; SwapBack undoes it.
    void SwapAway() {
        std::error_code error;
        const fs::path away = AwayPath();
        const fs::path stand = m_folder.parent_path() / "swap-stand-in";
        fs::remove_all(stand, error);
        switch (m_swaps % 3) {
        case 0:
            WriteAt(stand, "not a folder");
            break;
        case 1:
            fs::create_directory(DecoyPath(), error);
            WriteAt(DecoyPath() / "decoy.key", "key");
            fs::create_directory_symlink(DecoyPath(), stand, error);
            break;
        default:
            fs::create_directory(stand, error);
            WriteAt(stand / "hidden.key", "key");
            fs::permissions(stand, fs::perms::none, error);
            break;
        }
        fs::rename(m_folder, away, error);
        if (error) {
            RemoveStandIn(stand);
            return;
        }
        m_swapped = true;
        ++m_swaps;
        // The refresh may have made a new, empty folder in the moment between the two renames.
        fs::rename(stand, m_folder, error);
        if (error) {
            fs::remove(m_folder, error);
            fs::rename(stand, m_folder, error);
        }
    }

    static void RemoveStandIn(const fs::path& path) {
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(path, error)))
            fs::permissions(path, fs::perms::owner_all, error);
        fs::remove_all(path, error);
    }

    void SwapBack() {
        if (!m_swapped)
            return;
        std::error_code error;
        RemoveStandIn(m_folder);
        fs::rename(AwayPath(), m_folder, error);
        if (error) {
            RemoveStandIn(m_folder);
            fs::rename(AwayPath(), m_folder, error);
        }
        m_swapped = error.operator bool();
    }

    fs::path AwayPath() const { return m_folder.parent_path() / "Certificates.away"; }
    fs::path DecoyPath() const { return m_folder.parent_path() / "decoy"; }

    void Step(std::mt19937& random) {
        std::error_code error;
        if (m_swapped) {
            if (random() % 20 == 0)
                SwapBack();
            return;
        }
        const unsigned roll = random() % 100;
        if (roll == 0)
            SwapAway();
        else if (roll <= 6)
            Plant(random);
        else if (roll <= 40)
            Write(RandomName(random), random);
        else if (roll <= 55)
            fs::rename(RandomName(random), RandomName(random), error);
        else if (roll <= 80)
            Touch(RandomName(random), random);
        else
            fs::remove(RandomName(random), error);
    }

    const fs::path m_folder;
    const std::vector<std::string> m_certificates;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<long long> m_steps{0};
    std::atomic<long long> m_swaps{0};
    bool m_swapped = false;
};

// Stops and joins the churn on every way out of the test.
class ChurnThread {
public:
    explicit ChurnThread(FolderChurn& churn) : m_churn(churn), m_thread([&] { churn.Run(); }) {}
    ~ChurnThread() { Join(); }
    ChurnThread(const ChurnThread&) = delete;
    ChurnThread& operator=(const ChurnThread&) = delete;

    void Join() {
        m_churn.Stop();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    FolderChurn& m_churn;
    std::thread m_thread;
};

} // namespace

class FolderSoakTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsStayConsistentWhileTheFolderChurns();

private:
    QTableView* Certificates() const {
        return m_dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST));
    }
    QTableView* Information() const {
        return m_dlg->findChild<QTableView*>(ControlObjectName(IDC_INFORMATION_LIST));
    }
    // Empty when the rows, m_filePaths and m_propertyLists agree; otherwise what differs.
    QString Disagreement() const;
    // A click or selection on a random row, as an operator would during the churn; what went
    // wrong, if anything.
    QString ClickSomewhere(std::mt19937& random);
    // The real generator script making one key, request and certificate in `folder`.
    void StartGenerator(QProcess& process, const fs::path& folder);

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<CVarnokQuilletDlg> m_dlg;
};

void FolderSoakTest::initTestCase() {
    // The build folder holds ./tool/Quillet.sh, as the installed folder does.
    QVERIFY(QDir::setCurrent(QStringLiteral(QUILLET_BUILD_DIR)));
    QVERIFY(QFileInfo::exists(QStringLiteral("tool/Quillet.sh")));
}

void FolderSoakTest::init() {
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
    std::error_code error;
    QCOMPARE(EnsureCertificateFolder(GetCertificateFolder(), error), FolderCreation::Created);
}

void FolderSoakTest::cleanup() {
    m_dlg.reset();
    // QTemporaryDir cannot remove names that are not UTF-8, nor folders without permissions; the
    // byte paths of std::filesystem can, once the permissions are back.
    if (m_data) {
        std::error_code error;
        const fs::path root = m_data->path().toStdString();
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(root, error);
    }
    m_data.reset();
}

QString FolderSoakTest::Disagreement() const {
    const QAbstractItemModel* model = Certificates()->model();
    const auto& paths = m_dlg->filePaths();
    const auto& lists = m_dlg->propertyLists();
    const auto rows = static_cast<std::size_t>(model->rowCount());
    if (paths.size() != rows || lists.size() != rows)
        return QStringLiteral("%1 rows, %2 paths, %3 property lists")
            .arg(rows)
            .arg(paths.size())
            .arg(lists.size());
    const fs::path folder = GetCertificateFolder();
    static const std::array<std::u16string, 3> kColumns = {u"Common Name", u"Valid Date From",
                                                           u"Valid Date To"};
    for (std::size_t i = 0; i < rows; ++i) {
        const int row = static_cast<int>(i);
        const std::string where = paths[i].native();
        if (paths[i].parent_path() != folder || !IsListedKind(paths[i]))
            return QStringLiteral("row %1 lists %2").arg(row).arg(where.c_str());
        if (model->index(row, 0).data().toString() !=
            QString::fromStdU16String(EscapeForDisplay(FileNameDisplayText(paths[i]))))
            return QStringLiteral("row %1 shows another name than %2").arg(row).arg(where.c_str());
        const CertPropertyList& list = lists[i];
        if (where.find(".crt") == std::string::npos) {
            const std::u16string kind =
                where.find(".key") != std::string::npos ? u"Key File" : u"CSR File";
            if (list != CertPropertyList{{u"File Type", kind}})
                return QStringLiteral("row %1 has the wrong file type").arg(row);
        } else if (list.empty()) {
            return QStringLiteral("certificate row %1 has no properties").arg(row);
        }
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
            std::u16string expected;
            for (const CertProperty& property : list) {
                if (property.name == kColumns[c])
                    expected = property.value;
            }
            if (model->index(row, static_cast<int>(c + 1)).data().toString() !=
                QString::fromStdU16String(EscapeForDisplay(expected)))
                return QStringLiteral("row %1 column %2 differs from its properties")
                    .arg(row)
                    .arg(c + 1);
        }
    }
    return {};
}

QString FolderSoakTest::ClickSomewhere(std::mt19937& random) {
    QTableView* view = Certificates();
    const int rows = view->model()->rowCount();
    const int row = static_cast<int>(random() % static_cast<unsigned>(rows + 2)) - 1;
    switch (random() % 3) {
    case 0: {
        // A mouse click on row `row`, as the view places it now.
        const QModelIndex index = view->model()->index(row, 0);
        if (!index.isValid())
            break;
        view->scrollTo(index);
        const QPoint where = view->visualRect(index).center();
        const int hit = view->indexAt(where).row();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, where);
        const auto& lists = m_dlg->propertyLists();
        if (hit < 0 || static_cast<std::size_t>(hit) >= lists.size())
            break;
        if (Information()->model()->rowCount() !=
            static_cast<int>(lists[static_cast<std::size_t>(hit)].size()))
            return QStringLiteral("a click on row %1 shows another list").arg(hit);
        if (m_dlg->SelectedCertificateRow() != hit)
            return QStringLiteral("a click on row %1 selected row %2")
                .arg(hit)
                .arg(m_dlg->SelectedCertificateRow());
        break;
    }
    case 1:
        view->selectRow(row);
        break;
    default:
        // The handler with any index, in range or not.
        m_dlg->OnClickCertificateList(row);
        break;
    }
    return {};
}

void FolderSoakTest::StartGenerator(QProcess& process, const fs::path& folder) {
    process.setProgram(QStringLiteral("./tool/Quillet.sh"));
    process.setArguments({"-f", "generated", "-d", "365", "-b", "1024", "-t", "RSA", "-cn",
                          "generated.example", "-ip", "10.0.0.2", "-sn",
                          "urn:0123abcd:quillet.morvel.example", "-D",
                          QString::fromStdString(folder.native()), "-p", ""});
    process.start();
}

void FolderSoakTest::rowsStayConsistentWhileTheFolderChurns() {
    const fs::path folder = GetCertificateFolder();
    std::vector<std::string> certificates;
    try {
        certificates = {
            CertBuilder().Subject({{"2.5.4.3", V_ASN1_UTF8STRING, "soak one"}}).BuildDer(),
            CertBuilder()
                .Key(KeyParams::Ec("P-256"))
                .Subject({{"2.5.4.3", V_ASN1_UTF8STRING, "soak two"}})
                .San({SanEntry::Uri("urn:soak"), SanEntry::Ip("\x0a\x00\x00\x01")})
                .BuildDer(),
        };
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // Thousands of files that stay, a few hundred of them certificates.
    for (int i = 0; i < kSteadyFiles; ++i) {
        char name[32];
        const char* kind = i < kSteadyCertificates ? ".crt" : (i % 2 == 0 ? ".key" : ".csr");
        std::snprintf(name, sizeof name, "steady-%04d%s", i, kind);
        WriteFileBytes(folder / name, i < kSteadyCertificates
                                          ? certificates[static_cast<std::size_t>(i) % 2]
                                          : std::string("steady"));
        SetModifiedTime(folder / name, 1'600'000'000 + i);
    }

    // The window with its own timer running, and more ticks in between that meet refreshes in
    // flight; every adoption is checked as it happens.
    m_dlg = std::make_unique<CVarnokQuilletDlg>();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    QStringList failures;
    long long rebuilds = 0, refreshes = 0, clicks = 0;
    connect(m_dlg.get(), &CVarnokQuilletDlg::refreshFinished, this, [&](bool rebuilt) {
        ++refreshes;
        rebuilds += rebuilt ? 1 : 0;
        if (const QString d = Disagreement(); !d.isEmpty() && failures.size() < 10)
            failures << QStringLiteral("after refresh %1: %2").arg(refreshes).arg(d);
        if (rebuilt &&
            (m_dlg->SelectedCertificateRow() != -1 || Information()->model()->rowCount() != 0) &&
            failures.size() < 10)
            failures << QStringLiteral("a rebuild kept the selection or the Information list");
    });
    std::mt19937 random(7u);
    QTimer ticks;
    ticks.setInterval(5);
    connect(&ticks, &QTimer::timeout, m_dlg.get(),
            [&] { m_dlg->OnTimer(CVarnokQuilletDlg::kRefreshTimerId); });
    QTimer operatorClicks;
    operatorClicks.setInterval(3);
    connect(&operatorClicks, &QTimer::timeout, this, [&] {
        ++clicks;
        if (const QString f = ClickSomewhere(random); !f.isEmpty() && failures.size() < 10)
            failures << f;
        if (const QString d = Disagreement(); !d.isEmpty() && failures.size() < 10)
            failures << QStringLiteral("after a click: %1").arg(d);
    });

    FolderChurn churn(folder, certificates);
    // The generator runs again each time it ends, while the churn lasts; a run may fail when the
    // folder is swapped under it.
    QProcess generator;
    int generatorRuns = 0, generatorSuccesses = 0;
    bool churning = true;
    connect(&generator, &QProcess::finished, this, [&](int exitCode) {
        generatorSuccesses += exitCode == 0 ? 1 : 0;
        if (churning) {
            ++generatorRuns;
            StartGenerator(generator, folder);
        }
    });
    {
        ChurnThread thread(churn);
        ++generatorRuns;
        StartGenerator(generator, folder);
        ticks.start();
        operatorClicks.start();
        QEventLoop loop;
        QTimer::singleShot(kChurnTime, &loop, &QEventLoop::quit);
        loop.exec();
        churning = false;
        ticks.stop();
        operatorClicks.stop();
        thread.Join();
    }
    if (generator.state() != QProcess::NotRunning)
        QVERIFY(QSignalSpy(&generator, &QProcess::finished).wait(kRefreshWaitMs));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    QVERIFY2(!churn.failed(), "the churn thread met an exception");
    QVERIFY2(fs::is_directory(fs::symlink_status(folder)), "the folder was not put back");
    qInfo("%lld refreshes (%lld rebuilds) and %lld clicks against %lld changes (%lld folder "
          "swaps) and %d generator runs (%d made their files)",
          refreshes, rebuilds, clicks, churn.steps(), churn.swaps(), generatorRuns,
          generatorSuccesses);
    QVERIFY(rebuilds > 0);
    QVERIFY(churn.swaps() > 0);

    // Quiet now. A new file makes the next refresh rebuild: every row is then exactly what
    // reading its file afresh gives, whether it was read again or handed on.
    m_dlg->findChild<QTimer*>(QStringLiteral("refreshTimer"))->stop();
    WriteFileBytes(folder / "zz-quiet.key", "key");
    for (int round = 0; round < 2; ++round) {
        QVERIFY(RefreshAndWait(*m_dlg));
        const std::vector<fs::path> expected = ExpectedListing(folder);
        QCOMPARE(m_dlg->filePaths(), expected);
        QVERIFY(expected.size() >= static_cast<std::size_t>(kSteadyFiles));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (m_dlg->propertyLists()[i] != PropertiesOfListedFile(expected[i]))
                QFAIL(qPrintable(QStringLiteral("row %1 (%2) differs from a fresh reading")
                                     .arg(i)
                                     .arg(QString::fromStdString(expected[i].native()))));
        }
        const QString disagreement = Disagreement();
        QVERIFY2(disagreement.isEmpty(), qPrintable(disagreement));
    }
    // The 50 MiB certificate is a row like any other, whose list ends in an error.
    const auto& paths = m_dlg->filePaths();
    const auto huge = std::find(paths.begin(), paths.end(), folder / "huge.crt");
    if (huge != paths.end()) {
        const CertPropertyList& list =
            m_dlg->propertyLists()[static_cast<std::size_t>(huge - paths.begin())];
        QCOMPARE(list.back().name, std::u16string(u"Error"));
    }
}

QTEST_MAIN(FolderSoakTest)
#include "folder_soak_test.moc"
