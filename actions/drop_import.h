// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Files dropped on the main window: which drags it takes, and bringing the files into the
// certificate folder off the window's thread, with one question about the files it would
// replace, a progress dialog with Cancel while work runs, one box of refusals, and one line that
// says what the drop did.
#pragma once

#include "import/folder_import.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QDropEvent;
class QMimeData;
class QProgressDialog;
class QTimer;
class QWidget;

// The local files that `data` carries, as their exact path bytes; nothing when it carries no
// URL or any URL that is not a local file.
std::vector<std::filesystem::path> LocalFilesOfDrag(const QMimeData* data);

// Takes a drag enter, move or drop event as a copy when it carries only local files and the
// source offers to copy; ignores it otherwise (a move would let the source delete its files).
// Returns whether it was taken.
bool AcceptFileDrag(QDropEvent* event);

// Told the one line that sums up what a drop did ("Imported 144 certificates").
using DropSummary = std::function<void(const QString& summary)>;

// For a drop that AcceptFileDrag takes, brings its files in once the drop has returned (the
// questions and the box are modal, and the drag's source must not wait for them).
void ImportFileDrop(QWidget* owner, QDropEvent* event, const DropSummary& told = {});

// Brings `files` into the certificate folder, made as the refresh makes it (a DropImport child
// of `owner` does the work), and hands `told` the summary once it has ended. The rows appear at
// the next tick.
void ImportDroppedFiles(QWidget* owner, const std::vector<std::filesystem::path>& files,
                        const DropSummary& told = {});

// How many drop imports were started since the program began, and how many of them have not
// ended yet (their objects still exist). Window's thread only. A drop's import object deletes
// itself once it has ended, so these counts are what tells a test of the real window that the
// drop it made has ended; the window itself needs neither.
int DropImportsStarted();
int DropImportsRunning();

// Sets the delay before the progress dialog of the drops started while it lives, for a test;
// the delay in force before it comes back when it goes.
class DropImportProgressDelay {
public:
    explicit DropImportProgressDelay(int milliseconds);
    ~DropImportProgressDelay();
    DropImportProgressDelay(const DropImportProgressDelay&) = delete;
    DropImportProgressDelay& operator=(const DropImportProgressDelay&) = delete;

private:
    int m_previous;
};

// One drop's import. Reading, naming and writing run on a thread of its own; the questions, the
// progress dialog and the refusals are the window's, and the window's thread only adopts what
// the import reports. A progress dialog with Cancel shows while work runs and has not ended
// after kProgressDelayMs: never while a question is open, and only a full delay after it closed.
// The object deletes itself once the import has ended, its refusals were shown and its summary
// told; destroying it earlier cancels the import and waits for its thread.
class DropImport final : public QObject {
    Q_OBJECT

public:
    static constexpr int kProgressDelayMs = 500;

    DropImport(QWidget* owner, std::vector<std::filesystem::path> files,
               std::filesystem::path folder, DropSummary told = {});
    ~DropImport() override;

    void Start();

signals:
    // Sent on the window's thread once the import has ended and its refusals were shown.
    void finished();

private:
    // What the import's thread shares with the window's thread; it may outlive this object.
    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        bool abandoned = false;     // this object is gone or going: questions get their fallback
        DropImport* self = nullptr; // read and cleared on the window's thread only
    };

    void Run();
    // Runs `ask` on the window's thread and waits for it; `fallback` when the import is
    // abandoned first.
    template <typename T> T AskOnWindowThread(std::function<T(QWidget*)> ask, T fallback);
    // A question is open from BeginQuestion until EndQuestion: the progress dialog is hidden,
    // and its delay starts again after the question.
    void BeginQuestion();
    void EndQuestion();
    void ShowProgress();
    void UpdateProgress();
    void Finish(ImportOutcome outcome);

    QPointer<QWidget> m_owner;
    std::vector<std::filesystem::path> m_files;
    std::filesystem::path m_folder;
    DropSummary m_told;
    QProgressDialog* m_progress = nullptr;
    QTimer* m_poll = nullptr;
    QTimer* m_delay = nullptr;
    bool m_progressDue = false; // the delay has passed
    bool m_asking = false;      // a question is open
    ImportOutcome m_outcome;

    std::thread m_worker;
    std::atomic<bool> m_cancel = false;
    std::atomic<int> m_stage = static_cast<int>(ImportStage::Reading);
    std::atomic<std::size_t> m_done = 0;
    std::atomic<std::size_t> m_total = 0;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
