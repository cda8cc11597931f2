// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "actions/drop_import.h"

#include "actions/import_dialogs.h"
#include "catalogue/certificate_folder.h"
#include "catalogue/display_text.h"
#include "platform/message_box.h"
#include "platform/qt_text.h"
#include "platform/text_codec.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <climits>
#include <optional>
#include <string>

namespace {

// Both counts change only in DropImport's constructor and destructor, which run on the window's
// thread, so they need no atomics.
int g_started = 0;
int g_running = 0;
// Read once by each DropImport's constructor as its delay timer's interval, so a
// DropImportProgressDelay affects only imports built while it lives.
int g_progressDelayMs = DropImport::kProgressDelayMs;

QString DisplayName(const std::filesystem::path& name) {
    return ToQString(EscapeForDisplay(PathToDisplayText(name)));
}

// The warning text is worded for a drop, which is what the literal argument to
// ImportConflictWarning selects.
ReplaceQuestionRow RowOf(const ImportConflict& conflict) {
    return {DisplayName(conflict.fileName), ToQString(ImportKindText(conflict.kind)),
            ToQString(EscapeForDisplay(ImportConflictWarning(conflict, u"drop")))};
}

// A duplicate's row leaves the third field empty and fills `found` instead, since these rows need
// no answer.
ReplaceQuestionRow RowOf(const ImportDuplicate& duplicate) {
    ReplaceQuestionRow row{DisplayName(duplicate.fileName),
                           ToQString(ImportKindText(duplicate.kind)), QString()};
    row.found = ToQString(EscapeForDisplay(ImportDuplicateText(duplicate)));
    return row;
}

// Skip, and any value the switch does not list, map to ConflictAnswer::Skip.
ConflictAnswer AnswerOf(ReplaceAnswer answer) {
    switch (answer) {
    case ReplaceAnswer::Replace:
        return ConflictAnswer::Replace;
    case ReplaceAnswer::KeepBoth:
        return ConflictAnswer::KeepBoth;
    case ReplaceAnswer::Skip:
        break;
    }
    return ConflictAnswer::Skip;
}

} // namespace

std::vector<std::filesystem::path> LocalFilesOfDrag(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (data == nullptr || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        const QString host = url.host();
        if (!url.isLocalFile() || !(host.isEmpty() || host == QLatin1String("localhost")))
            return {};
        // The encoded form keeps bytes that are not UTF-8 as escapes; decoding it gives the
        // name's bytes back exactly.
        const QByteArray bytes =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        // A path that is empty or relative after decoding also rejects the whole drag.
        if (!bytes.startsWith('/'))
            return {};
        // The path is built from the raw bytes, with no text codec between, so names that are not
        // UTF-8 survive.
        files.emplace_back(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return files;
}

bool AcceptFileDrag(QDropEvent* event) {
    // The source must offer a copy; a drag that offers only a move is ignored even though it
    // carries local files.
    if (!(event->possibleActions() & Qt::CopyAction) ||
        LocalFilesOfDrag(event->mimeData()).empty()) {
        event->ignore();
        return false;
    }
    // The action is set to copy whatever action the source proposed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void ImportFileDrop(QWidget* owner, QDropEvent* event, const DropSummary& told) {
    if (!AcceptFileDrag(event))
        return;
    // The files are captured now because the event's MIME data does not outlive the drop; with
    // `owner` as the timer's context, the call is dropped if the owner is destroyed first.
    QTimer::singleShot(0, owner, [owner, told, files = LocalFilesOfDrag(event->mimeData())] {
        ImportDroppedFiles(owner, files, told);
    });
}

void ImportDroppedFiles(QWidget* owner, const std::vector<std::filesystem::path>& files,
                        const DropSummary& told) {
    const std::filesystem::path folder = GetCertificateFolder();
    std::error_code creationError;
    // The error from making the folder is not looked at here; the import is started against
    // `folder` either way.
    EnsureCertificateFolder(folder, creationError);
    // The job is a child of `owner`, so it goes with the owner or through its own deleteLater in
    // Finish.
    auto* job = new DropImport(owner, files, folder, told);
    job->Start();
}

// Remembers the delay in force so the destructor can put it back, which lets instances nest.
DropImportProgressDelay::DropImportProgressDelay(int milliseconds) : m_previous(g_progressDelayMs) {
    g_progressDelayMs = milliseconds;
}

DropImportProgressDelay::~DropImportProgressDelay() {
    g_progressDelayMs = m_previous;
}

DropImport::DropImport(QWidget* owner, std::vector<std::filesystem::path> files,
                       std::filesystem::path folder, DropSummary told)
    : QObject(owner), m_owner(owner), m_files(std::move(files)), m_folder(std::move(folder)),
      m_told(std::move(told)) {
    setObjectName(QStringLiteral("dropImport"));
    ++g_started;
    ++g_running;
    // Queued calls from the worker reach this object only through `self`, which the destructor
    // clears.
    m_shared->self = this;
    // The dialog's parent is the owner rather than this object, so the destructor deletes it
    // explicitly.
    m_progress = new QProgressDialog(owner);
    m_progress->setObjectName(QStringLiteral("importProgress"));
    m_progress->setWindowTitle(QStringLiteral("Import"));
    m_progress->setLabelText(QStringLiteral("Reading the dropped files..."));
    m_progress->setWindowModality(Qt::WindowModal);
    // With auto close and auto reset off, reaching the maximum does not hide or reset the dialog
    // while the import still has questions or writing ahead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    // Shown by this object after the delay, never by the dialog's own estimate nor by the
    // timer it starts when made (four seconds), which would show it over a question: reset()
    // stops that timer, and the value is set only while the dialog shows.
    m_progress->setMinimumDuration(INT_MAX);
    m_progress->reset();
    m_progress->hide();
    // Cancel only raises the flag that options.cancelled reads; the worker stops on its own, and
    // the label tells the user it is stopping.
    connect(m_progress, &QProgressDialog::canceled, this, [this] {
        m_cancel = true;
        m_progress->setLabelText(QStringLiteral("Stopping after the files being written..."));
    });
    // Every 100 ms UpdateProgress copies the worker's atomics into the dialog, which does nothing
    // while the dialog is hidden.
    m_poll = new QTimer(this);
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &DropImport::UpdateProgress);
    m_delay = new QTimer(this);
    m_delay->setObjectName(QStringLiteral("progressDelay"));
    m_delay->setSingleShot(true);
    m_delay->setInterval(g_progressDelayMs);
    connect(m_delay, &QTimer::timeout, this, [this] {
        m_progressDue = true;
        ShowProgress();
    });
}

DropImport::~DropImport() {
    // Raised before anything else so the worker's cancelled() turns true and ImportFiles can end.
    m_cancel = true;
    {
        // Under the mutex: `abandoned` releases a worker waiting in AskOnWindowThread with its
        // fallback, and the cleared `self` turns already queued calls into no-ops.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->abandoned = true;
        m_shared->self = nullptr;
    }
    m_shared->answered.notify_all();
    // Blocks until the worker has seen the cancel and left Run.
    if (m_worker.joinable())
        m_worker.join();
    delete m_progress;
    --g_running;
}

int DropImportsStarted() {
    return g_started;
}

int DropImportsRunning() {
    return g_running;
}

// Both timers start before the thread, so progress polling is running by the time the worker first
// reports.
void DropImport::Start() {
    m_poll->start();
    m_delay->start();
    m_worker = std::thread([this] { Run(); });
}

void DropImport::BeginQuestion() {
    m_asking = true;
    m_delay->stop();
    m_progressDue = false;
    m_progress->hide();
    m_progress->reset(); // and no timer of its own left to show it
}

// Finish stops the poll timer first, so after the import has ended a closing question does not
// start the delay again.
void DropImport::EndQuestion() {
    m_asking = false;
    if (m_poll->isActive())
        m_delay->start();
}

// Called on the worker thread and blocks it until the window's thread has answered.
template <typename T> T DropImport::AskOnWindowThread(std::function<T(QWidget*)> ask, T fallback) {
    // The answer is held by a shared pointer because the queued call can run after an abandoned
    // wait has already returned.
    auto answer = std::make_shared<std::optional<T>>();
    const std::shared_ptr<Shared> shared = m_shared;
    // The application object outlives every window: the call is never lost with this object.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, answer, ask = std::move(ask)] {
            // A null `self` means the object is gone; the worker has then been woken through
            // `abandoned` and has used its fallback.
            DropImport* self = shared->self;
            if (self == nullptr)
                return;
            self->BeginQuestion();
            // The question runs a modal loop in which the object may be destroyed, which is why
            // `shared->self` is checked again afterwards.
            T result = ask(self->m_owner.data());
            // The object may have gone while the question was open.
            if (shared->self != nullptr)
                shared->self->EndQuestion();
            {
                const std::lock_guard lock(shared->mutex);
                *answer = std::move(result);
            }
            shared->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(shared->mutex);
    shared->answered.wait(lock, [&] { return answer->has_value() || shared->abandoned; });
    // If the object is abandoned before an answer arrives, conflicts get skipAll and the
    // many-files question gets false.
    return answer->has_value() ? std::move(**answer) : fallback;
}

void DropImport::Run() {
    ImportOptions options;
    // Runs on the worker thread.
    options.decide = [this](std::span<const ImportConflict> conflicts,
                            std::span<const ImportDuplicate> duplicates) {
        // The rows that need an answer first, then those found in the folder, which need none.
        QList<ReplaceQuestionRow> rows;
        rows.reserve(static_cast<qsizetype>(conflicts.size() + duplicates.size()));
        for (const ImportConflict& conflict : conflicts)
            rows.push_back(RowOf(conflict));
        for (const ImportDuplicate& duplicate : duplicates)
            rows.push_back(RowOf(duplicate));
        const std::vector<ConflictAnswer> skipAll(conflicts.size(), ConflictAnswer::Skip);
        return AskOnWindowThread<std::vector<ConflictAnswer>>(
            [rows, count = conflicts.size()](QWidget* owner) {
                const std::vector<ReplaceAnswer> answers = ImportDialogs().AskReplace(owner, rows);
                std::vector<ConflictAnswer> result(count, ConflictAnswer::Skip);
                for (std::size_t i = 0; i < answers.size() && i < result.size(); ++i)
                    result[i] = AnswerOf(answers[i]);
                return result;
            },
            skipAll);
    };
    options.confirmMany = [this](std::size_t outputs) {
        return AskOnWindowThread<bool>(
            [outputs](QWidget* owner) {
                return MessageBoxes().Show(
                           owner,
                           QStringLiteral("This drop would write %1 files into the certificate "
                                          "folder. Do you want to go on?")
                               .arg(outputs),
                           QStringLiteral("Import"),
                           MessageBoxType::kOkCancel | MessageBoxType::kIconQuestion) == kAnswerOk;
            },
            false);
    };
    // The three values are stored separately, so the window may read `done` from one report and
    // `total` from another; UpdateProgress clamps for that.
    options.progress = [this](ImportStage stage, std::size_t done, std::size_t total) {
        m_stage = static_cast<int>(stage);
        m_total = total;
        m_done = done;
    };
    options.cancelled = [this] { return m_cancel.load(); };
    // Blocks this thread for the whole import, including any questions.
    ImportOutcome outcome = ImportFiles(m_files, m_folder, options);
    const std::shared_ptr<Shared> shared = m_shared;
    // The outcome is posted to the window's thread; if the object is gone by then, it is dropped.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shared, outcome = std::move(outcome)]() mutable {
            if (shared->self != nullptr)
                shared->self->Finish(std::move(outcome));
        },
        Qt::QueuedConnection);
}

// Shown only when the delay has passed, no question is open, the import has not ended and nothing
// is being cancelled.
void DropImport::ShowProgress() {
    if (m_progressDue && !m_asking && m_poll->isActive() && !m_cancel) {
        m_progress->show();
        UpdateProgress();
    }
}

void DropImport::UpdateProgress() {
    if (!m_progress->isVisible())
        return;
    const auto stage = static_cast<ImportStage>(m_stage.load());
    const std::size_t total = m_total;
    const std::size_t done = m_done;
    // While cancelling, the "Stopping" label set by the Cancel handler is kept.
    if (!m_cancel) {
        switch (stage) {
        case ImportStage::Waiting:
            m_progress->setLabelText(
                QStringLiteral("Waiting for another program to finish writing in the folder..."));
            break;
        case ImportStage::Reading:
            m_progress->setLabelText(QStringLiteral("Reading the dropped files..."));
            break;
        case ImportStage::Comparing:
            m_progress->setLabelText(
                QStringLiteral("Comparing with the files in the certificate folder..."));
            break;
        case ImportStage::Writing:
            m_progress->setLabelText(QStringLiteral("Writing into the certificate folder..."));
            break;
        }
    }
    // Waiting and Comparing give no count; a range of 0 to 0 makes the bar busy.
    if (stage == ImportStage::Waiting || stage == ImportStage::Comparing) {
        m_progress->setRange(0, 0); // busy, no count
        return;
    }
    // Both values are clamped to fit an int, and `done` is kept at or below the maximum, so a
    // total of 10 with 12 done shows 10 of 10.
    const int maximum = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    m_progress->setRange(0, maximum);
    m_progress->setValue(done > static_cast<std::size_t>(maximum) ? maximum
                                                                  : static_cast<int>(done));
}

void DropImport::Finish(ImportOutcome outcome) {
    // The poll timer stops first; ShowProgress and EndQuestion both check it, so the dialog cannot
    // come back.
    m_poll->stop();
    // Run posted this call as its last step, so the join waits at most for the thread to return.
    if (m_worker.joinable())
        m_worker.join();
    m_progress->hide();
    m_outcome = std::move(outcome);
    if (!m_outcome.folderMessage.empty())
        MessageBoxes().Show(m_owner.data(), ToQString(m_outcome.folderMessage),
                            QStringLiteral("Import"),
                            MessageBoxType::kOk | MessageBoxType::kIconExclamation);
    if (!m_outcome.refusals.empty()) {
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(m_outcome.refusals.size()));
        for (const ImportRefusal& refusal : m_outcome.refusals)
            lines << ToQString(ImportRefusalLine(refusal));
        ImportDialogs().ShowRefusals(m_owner.data(), lines);
    }
    // When the folder itself could not be used, its message box replaces the summary line.
    if (m_outcome.folderMessage.empty() && m_told)
        m_told(ToQString(EscapeForDisplay(ImportSummary(m_outcome))));
    emit finished();
    // Deleted later, by the event loop; the destructor then lowers the running count.
    deleteLater();
}
