// The refresh under a folder that another thread keeps changing: files appear, change, move and
// vanish between and during ticks, and hostile entries come and go. The rows and the per-row
// state must agree after every tick, and once the churn ends the list must match the folder.
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "platform/text_codec.h"
#include "res/dialog_templates.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"

#include <QAbstractItemModel>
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

constexpr auto kChurnTime = std::chrono::seconds(20);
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
    static constexpr std::array<const char*, 6> kStems = {"alpha", "beta",  "gamma",
                                                          "delta", "x.crt", "caf\xE9"};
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

    // Puts a plain file where the folder was; SwapBack undoes it.
    void SwapAway() {
        std::error_code error;
        const fs::path away = AwayPath();
        const fs::path file = m_folder.parent_path() / "swap-file";
        WriteAt(file, "not a folder");
        fs::rename(m_folder, away, error);
        if (error) {
            fs::remove(file, error);
            return;
        }
        m_swapped = true;
        ++m_swaps;
        // The refresh may have made a new, empty folder in the moment between the two renames.
        fs::rename(file, m_folder, error);
        if (error) {
            fs::remove(m_folder, error);
            fs::rename(file, m_folder, error);
        }
    }

    void SwapBack() {
        if (!m_swapped)
            return;
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(m_folder, error)))
            fs::remove(m_folder, error);
        // Renaming onto an empty folder that the refresh made meanwhile replaces it.
        fs::rename(AwayPath(), m_folder, error);
        if (error) {
            fs::remove(m_folder, error);
            fs::rename(AwayPath(), m_folder, error);
        }
        m_swapped = error.operator bool();
    }

    fs::path AwayPath() const { return m_folder.parent_path() / "Certificates.away"; }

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
    void init();
    void cleanup();
    void rowsStayConsistentWhileTheFolderChurns();

private:
    QTableView* Certificates() const {
        return m_dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST));
    }
    // Empty when the rows, m_filePaths and m_propertyLists agree; otherwise what differs.
    QString Disagreement() const;

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<CVarnokQuilletDlg> m_dlg;
};

void FolderSoakTest::init() {
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
    std::error_code error;
    QCOMPARE(EnsureCertificateFolder(GetCertificateFolder(), error), FolderCreation::Created);
    m_dlg = std::make_unique<CVarnokQuilletDlg>();
    // The test drives the ticks itself.
    m_dlg->findChild<QTimer*>(QStringLiteral("refreshTimer"))->stop();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void FolderSoakTest::cleanup() {
    m_dlg.reset();
    // QTemporaryDir cannot remove names that are not UTF-8; the byte paths of std::filesystem can.
    if (m_data) {
        std::error_code error;
        fs::remove_all(m_data->path().toStdString(), error);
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
            QString::fromStdU16String(FileNameDisplayText(paths[i])))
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
                QString::fromStdU16String(expected))
                return QStringLiteral("row %1 column %2 differs from its properties")
                    .arg(row)
                    .arg(c + 1);
        }
    }
    return {};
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

    FolderChurn churn(folder, certificates);
    long long ticks = 0;
    std::chrono::steady_clock::duration worstTick{};
    {
        ChurnThread thread(churn);
        const auto end = std::chrono::steady_clock::now() + kChurnTime;
        while (std::chrono::steady_clock::now() < end) {
            const auto start = std::chrono::steady_clock::now();
            try {
                m_dlg->RefreshCertificateList();
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QStringLiteral("tick %1 threw: %2").arg(ticks).arg(e.what())));
            } catch (...) {
                QFAIL(qPrintable(QStringLiteral("tick %1 threw").arg(ticks)));
            }
            worstTick = std::max(worstTick, std::chrono::steady_clock::now() - start);
            ++ticks;
            QCoreApplication::processEvents();
            const QString disagreement = Disagreement();
            QVERIFY2(disagreement.isEmpty(),
                     qPrintable(QStringLiteral("after tick %1: %2").arg(ticks).arg(disagreement)));
        }
        thread.Join();
    }
    QVERIFY2(!churn.failed(), "the churn thread met an exception");
    QVERIFY2(fs::is_directory(folder), "the folder was not put back");
    qInfo("%lld ticks against %lld changes (%lld folder swaps); worst tick %lld ms", ticks,
          churn.steps(), churn.swaps(),
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(worstTick).count()));
    QVERIFY(ticks > 0);
    QVERIFY(churn.swaps() > 0);

    // Quiet now: one tick brings the list to exactly the folder's files, and it stays there.
    const std::vector<fs::path> expected = ExpectedListing(folder);
    for (int tick = 0; tick < 2; ++tick) {
        m_dlg->RefreshCertificateList();
        QCOMPARE(m_dlg->filePaths(), expected);
        const QString disagreement = Disagreement();
        QVERIFY2(disagreement.isEmpty(), qPrintable(disagreement));
    }
    // The 50 MiB certificate is a row like any other, whose list ends in an error.
    const auto huge = std::find(expected.begin(), expected.end(), folder / "huge.crt");
    if (huge != expected.end()) {
        const CertPropertyList& list =
            m_dlg->propertyLists()[static_cast<std::size_t>(huge - expected.begin())];
        QCOMPARE(list.back().name, std::u16string(u"Error"));
    }
}

QTEST_MAIN(FolderSoakTest)
#include "folder_soak_test.moc"
