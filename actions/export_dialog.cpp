// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "actions/export_dialog.h"

#include "catalogue/display_text.h"
#include "fileio/file_io.h"
#include "fileio/secret_bytes.h"
#include "jobs/certificate_chain_job.h"
#include "jobs/certificate_export_job.h"
#include "jobs/certificate_key.h"
#include "platform/message_box.h"
#include "platform/qt_text.h"
#include "platform/save_dialog.h"
#include "platform/text_codec.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <system_error>
#include <thread>

// Gives the file's name text, escaped for display; PathText below gives the whole path instead.
QString ExportFileName(const std::filesystem::path& path) {
    return ToQString(EscapeForDisplay(FileNameDisplayText(path)));
}

namespace {

QString NameOf(const std::filesystem::path& path) {
    return ExportFileName(path);
}

QString PathText(const std::filesystem::path& path) {
    return ToQString(EscapeForDisplay(PathToDisplayText(path)));
}

// BuildCertificateExport on a thread of its own: with a password its key derivations take a good
// part of a second on purpose (against guessing), and the window goes on meanwhile (painting, its
// timer); input to it waits until the export is made. `findChain`, when given, finds the job's
// chain on that thread first (it may read this system's trust store).
ExportOutput
BuildExportBeside(CertificateExport job,
                  const std::function<std::shared_ptr<const CertificateChain>()>& findChain) {
    // These locals are captured by reference and outlive the worker because it is joined before
    // this function returns.
    ExportOutput output;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        // An exception leaving a std::thread would end the program, so it is caught here and
        // rethrown on the caller's thread after the join.
        try {
            if (findChain)
                job.chain = findChain();
            output = BuildCertificateExport(job);
        } catch (...) {
            failure = std::current_exception();
        }
        // The quit is queued to the loop, so a worker that ends before exec() starts still ends
        // the loop once it runs.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // User input stays queued until the loop ends, while painting and timers go on.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return output;
}

void ShowError(QWidget* owner, const QString& text) {
    MessageBoxes().Show(owner, text, QStringLiteral("Export"),
                        MessageBoxType::kOk | MessageBoxType::kIconError);
}

// Copies the text's UTF-8 bytes into a SecretBytes, then wipes the temporary byte array with
// OPENSSL_cleanse.
SecretBytes SecretOf(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

} // namespace

// Returns the first entry whose format matches, and the first entry of the table when none does.
const ExportChoice& ExportChoiceOf(ExportFormat format) {
    for (const ExportChoice& choice : kExportChoices)
        if (choice.format == format)
            return choice;
    return kExportChoices[0];
}

CExportDialog::CExportDialog(const std::filesystem::path& certificate, bool hasKey,
                             const QString& keyLine, QWidget* parent,
                             std::optional<std::size_t> issuers)
    : QDialog(parent), m_hasKey(hasKey) {
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("Export Certificate"));
    auto* layout = new QVBoxLayout(this);

    auto* file = new QLabel(QStringLiteral("Certificate: ") + NameOf(certificate), this);
    file->setObjectName(QStringLiteral("exportCertificate"));
    file->setTextFormat(Qt::PlainText);
    layout->addWidget(file);

    auto* formats = new QGroupBox(QStringLiteral("Format"), this);
    auto* formatLayout = new QVBoxLayout(formats);
    m_formats = new QButtonGroup(this);
    // Each button's id is its index in kExportChoices, which format() maps back to a format.
    for (std::size_t i = 0; i < kExportChoices.size(); ++i) {
        const ExportChoice& choice = kExportChoices[i];
        auto* button = new QRadioButton(QString::fromLatin1(choice.line), formats);
        const QString name =
            QString::fromLatin1(ExportFormatName(choice.format).data(),
                                static_cast<qsizetype>(ExportFormatName(choice.format).size()));
        button->setObjectName(QStringLiteral("format_") + name);
        const bool needsKey = ExportHoldsKey(choice.format);
        // Formats that hold a key are disabled when the folder has no key for the certificate.
        button->setEnabled(m_hasKey || !needsKey);
        button->setToolTip(
            needsKey && !m_hasKey
                ? QStringLiteral("Needs the certificate's private key, and there "
                                 "is none in the folder")
                : QStringLiteral("Writes a %1 file").arg(QString::fromLatin1(choice.extension)));
        m_formats->addButton(button, static_cast<int>(i));
        formatLayout->addWidget(button);
    }
    layout->addWidget(formats);
    // With a key the first choice starts checked; without one, the third.
    m_formats->button(m_hasKey ? 0 : 2)->setChecked(true);

    // The checkbox exists only when there is a chain with at least one issuer to export; nullopt
    // and 0 both leave it out.
    if (issuers.value_or(0) > 0) {
        m_issuers = new QCheckBox(
            QStringLiteral("Include the issuing certificates (%1)").arg(*issuers), this);
        m_issuers->setObjectName(QStringLiteral("includeIssuers"));
        m_issuers->setChecked(true);
        layout->addWidget(m_issuers);
    }

    auto* keyLabel = new QLabel(keyLine, this);
    keyLabel->setObjectName(QStringLiteral("exportKey"));
    keyLabel->setTextFormat(Qt::PlainText);
    keyLabel->setWordWrap(true);
    layout->addWidget(keyLabel);

    auto* passwords = new QFormLayout;
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_repeat = new QLineEdit(this);
    m_repeat->setObjectName(QStringLiteral("passwordAgain"));
    m_repeat->setEchoMode(QLineEdit::Password);
    passwords->addRow(QStringLiteral("&Password:"), m_password);
    passwords->addRow(QStringLiteral("&Again:"), m_repeat);
    layout->addLayout(passwords);
    m_noPassword = new QCheckBox(QStringLiteral("Export the key &without a password"), this);
    m_noPassword->setObjectName(QStringLiteral("noPassword"));
    layout->addWidget(m_noPassword);
    m_mismatch = new QLabel(QStringLiteral("The passwords do not match."), this);
    m_mismatch->setObjectName(QStringLiteral("passwordMismatch"));
    m_mismatch->setTextFormat(Qt::PlainText);
    QFont bold = m_mismatch->font();
    bold.setBold(true);
    m_mismatch->setFont(bold);
    // Space kept for the message, so the dialog does not jump when it shows.
    QSizePolicy keep = m_mismatch->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_mismatch->setSizePolicy(keep);
    layout->addWidget(m_mismatch);

    auto* buttons = new QDialogButtonBox(this);
    m_export = buttons->addButton(QStringLiteral("&Export..."), QDialogButtonBox::AcceptRole);
    m_export->setObjectName(QStringLiteral("export"));
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Every input that changes what the dialog allows recomputes the state.
    connect(m_formats, &QButtonGroup::idToggled, this, [this] { UpdateState(); });
    connect(m_password, &QLineEdit::textChanged, this, [this] { UpdateState(); });
    connect(m_repeat, &QLineEdit::textChanged, this, [this] { UpdateState(); });
    connect(m_noPassword, &QCheckBox::toggled, this, [this] { UpdateState(); });
    UpdateState();
}

CExportDialog::~CExportDialog() {
    m_password->clear();
    m_repeat->clear();
}

// checkedId() is -1 when no button is checked; that, or an id outside the table, gives Pem.
ExportFormat CExportDialog::format() const {
    const int id = m_formats->checkedId();
    return id >= 0 && static_cast<std::size_t>(id) < kExportChoices.size()
               ? kExportChoices[static_cast<std::size_t>(id)].format
               : ExportFormat::Pem;
}

// With no checkbox this is true, and FullChain always counts as including issuers, checked or not.
bool CExportDialog::includeIssuers() const {
    return m_issuers == nullptr || m_issuers->isChecked() || format() == ExportFormat::FullChain;
}

void CExportDialog::UpdateState() {
    if (m_issuers != nullptr) {
        // A full chain is the certificate with its issuers; DER holds the certificate alone.
        const ExportFormat chosen = format();
        m_issuers->setEnabled(ExportTakesChain(chosen) && chosen != ExportFormat::FullChain);
    }
    const bool holdsKey = ExportHoldsKey(format());
    // A password is asked for only for a format that holds a key, when the no-password box is not
    // checked.
    const bool asked = holdsKey && !m_noPassword->isChecked();
    m_password->setEnabled(asked);
    m_repeat->setEnabled(asked);
    m_noPassword->setEnabled(holdsKey);
    // The mismatch shows only once something has been typed in the second field.
    const bool mismatch =
        asked && !m_repeat->text().isEmpty() && m_password->text() != m_repeat->text();
    m_mismatch->setVisible(mismatch);
    // For example, password "a" with an empty repeat shows no mismatch but still disables Export,
    // because the two texts differ.
    m_export->setEnabled(!asked || (!m_password->text().isEmpty() && !mismatch &&
                                    m_password->text() == m_repeat->text()));
}

// Both fields are cleared whether or not a password is returned.
std::optional<SecretBytes> CExportDialog::TakePassword() {
    std::optional<SecretBytes> password;
    if (ExportHoldsKey(format()) && !m_noPassword->isChecked())
        password = SecretOf(m_password->text());
    m_password->clear();
    m_repeat->clear();
    return password;
}

void ExportCertificate(QWidget* owner, const std::filesystem::path& certificate,
                       const std::optional<std::filesystem::path>& key, const QString& keyLine,
                       const std::function<void(const QString&)>& done,
                       std::shared_ptr<const CertificateChain> chain) {
    std::optional<std::size_t> issuers;
    if (chain)
        issuers = IssuersToExport(*chain, false).size();
    CExportDialog dialog(certificate, key.has_value(), keyLine, owner, issuers);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ExportFormat format = dialog.format();
    const bool withIssuers = dialog.includeIssuers();
    const ExportChoice& choice = ExportChoiceOf(format);
    const bool holdsKey = ExportHoldsKey(format);
    // From the password on, until the key and the exported bytes are gone, no core dump.
    const NoCoreDumps keysHeld;
    std::optional<SecretBytes> password = dialog.TakePassword();

    // The certificate is read from disk again, since its file may have changed while the dialog
    // was open.
    const FileRecord record = ReadFileRecord(certificate, FileKind::Certificate);
    if (IsFaultOfTheFile(record.fault)) {
        ShowError(owner, QStringLiteral("Could not read %1:\r\nit %2")
                             .arg(PathText(certificate), ToQString(record.FaultText())));
        return;
    }
    if (!record.certificate) {
        ShowError(owner, QStringLiteral("Could not export %1:\r\nit does not hold a certificate.")
                             .arg(PathText(certificate)));
        return;
    }

    OpenedKey opened;
    if (holdsKey) {
        if (!key) {
            ShowError(owner, QStringLiteral("Could not export %1:\r\nthere is no private key for "
                                            "it in the folder.")
                                 .arg(PathText(certificate)));
            return;
        }
        // Set only when the user cancels the passphrase prompt, which separates a cancel from a
        // key that gives no passphrase prompt at all.
        bool cancelled = false;
        opened = OpenCertificateKey(
            *key, record, [&](const std::filesystem::path& path) -> std::optional<SecretBytes> {
                // The passphrase is copied out as a SecretBytes and the dialog's text is cleared
                // at once.
                QInputDialog ask(owner);
                ask.setObjectName(QStringLiteral("keyPassphrase"));
                ask.setWindowTitle(QStringLiteral("Export"));
                ask.setLabelText(
                    QStringLiteral("%1 is encrypted. Its passphrase:").arg(NameOf(path)));
                ask.setTextEchoMode(QLineEdit::Password);
                if (ask.exec() != QDialog::Accepted) {
                    cancelled = true;
                    return std::nullopt;
                }
                SecretBytes passphrase = SecretOf(ask.textValue());
                ask.setTextValue(QString());
                return passphrase;
            });
        switch (opened.status) {
        case KeyOpenStatus::Opened:
            break;
        case KeyOpenStatus::NoPassphrase:
            // A cancelled prompt ends the export silently; otherwise NoPassphrase is reported like
            // a key that cannot be read.
            if (cancelled)
                return;
            [[fallthrough]];
        case KeyOpenStatus::NotAKey:
            ShowError(owner, QStringLiteral("Could not open %1:\r\nit does not hold a private key "
                                            "that can be read.")
                                 .arg(PathText(*key)));
            return;
        case KeyOpenStatus::Unreadable:
            ShowError(owner, QStringLiteral("Could not read %1:\r\nit %2")
                                 .arg(PathText(*key), ToQString(KeyOpenFailureText(opened, {}))));
            return;
        case KeyOpenStatus::WrongPassphrase:
            ShowError(owner, QStringLiteral("Could not open %1:\r\nthe passphrase is not the "
                                            "key's.")
                                 .arg(PathText(*key)));
            return;
        case KeyOpenStatus::NotTheCertificates:
            ShowError(owner, QStringLiteral("Could not export %1:\r\nthe private key does not "
                                            "belong to the certificate")
                                 .arg(PathText(certificate)));
            return;
        }
    }

    CertificateExport job;
    // The job holds raw pointers into `record` and `opened`, which live until the end of this
    // function, past the synchronous build.
    job.certificate = record.certificate.get();
    job.certificatePath = certificate;
    job.format = format;
    job.key = opened.key.get();
    job.password = password ? &*password : nullptr;
    // The window's chain, while it is still the chain of the file read now.
    if (chain &&
        (chain->links.empty() || chain->links.front().sha256 != record.certificate->sha256))
        chain = nullptr;
    // The window's chain is used only when its first link has the certificate's SHA-256 as just
    // read; otherwise it was cleared just above.
    if (withIssuers)
        job.chain = chain;
    std::function<std::shared_ptr<const CertificateChain>()> findChain;
    // The chain is looked up on the worker only when issuers are wanted, there is no usable window
    // chain and the format takes a chain.
    if (withIssuers && !chain && ExportTakesChain(format)) {
        findChain = [&] {
            return FindCertificateChain(certificate, record, certificate.parent_path(),
                                        SystemTrustStore())
                .chain;
        };
    }
    // The job is copied into the worker call, so it can fill in the chain itself.
    ExportOutput exported = BuildExportBeside(job, findChain);
    if (!exported.error.empty()) {
        ShowError(owner, QStringLiteral("Could not export %1:\r\n%2")
                             .arg(PathText(certificate), ToQString(exported.error)));
        return;
    }

    // Cancel at the question about an existing file goes back to the save dialog, with the
    // choices and the password kept; Cancel there ends the export.
    std::filesystem::path proposed =
        std::filesystem::path(QFile::encodeName(QDir::homePath()).toStdString()) /
        (certificate.stem().native() + choice.extension);
    std::optional<std::filesystem::path> output;
    std::error_code written;
    for (;;) {
        output = SaveDialogs().AskSavePath(owner, QStringLiteral("Export Certificate"), proposed,
                                           QString::fromLatin1(choice.filter));
        if (!output)
            return;
        // The first write never replaces an existing file; only file_exists leads to the question.
        written = WriteExportFile(*output, exported.bytes.view(), holdsKey, false);
        if (written != std::errc::file_exists)
            break;
        if (MessageBoxes().Show(owner,
                                QStringLiteral("%1 already exists.\r\nDo you want to replace it?")
                                    .arg(PathText(*output)),
                                QStringLiteral("Export"),
                                MessageBoxType::kOkCancel | MessageBoxType::kIconQuestion) ==
            kAnswerOk) {
            // A second write, with replacing allowed, only after OK; its result ends the loop
            // whatever it is.
            written = WriteExportFile(*output, exported.bytes.view(), holdsKey, true);
            break;
        }
        // After Cancel, the save dialog opens again at the path just chosen.
        proposed = *output;
    }
    if (written) {
        // A FIFO, a device, a folder or a link into /proc or /dev is never replaced: said by name.
        const std::u16string what = written == std::errc::operation_not_permitted
                                        ? ExportOutputRefusal(*output)
                                        : std::u16string();
        ShowError(owner, QStringLiteral("Could not write %1:\r\n%2")
                             .arg(PathText(*output),
                                  what.empty()
                                      ? QString::fromLocal8Bit(written.message())
                                      : QStringLiteral("it is %1; only a regular file is replaced.")
                                            .arg(ToQString(EscapeForDisplay(what)))));
        return;
    }
    // The line is built only after the write succeeded.
    if (done)
        done(QStringLiteral("Exported %1 as %2").arg(NameOf(certificate), PathText(*output)));
}
