// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Export of a certificate from the window: a dialog for the format and the password, then a save
// dialog, then the core export (export/certificate_export.h), written all or nothing.
#pragma once

#include "export/certificate_export.h"
#include "records/certificate_chain.h"

#include <QDialog>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// One format as the dialog offers it.
struct ExportChoice {
    ExportFormat format;
    const char* line;      // who reads it, in plain words
    const char* extension; // of the proposed file name
    const char* filter;    // for the save dialog
};

inline constexpr std::array<ExportChoice, 6> kExportChoices{{
    {ExportFormat::Pkcs12, "PKCS#12 for current systems", ".p12", "PKCS#12 (*.p12 *.pfx)"},
    {ExportFormat::Pkcs12Legacy, "PKCS#12 for older Windows, Android and Java", ".pfx",
     "PKCS#12 (*.pfx *.p12)"},
    {ExportFormat::Pem, "PEM certificate", ".pem", "PEM (*.pem *.crt)"},
    {ExportFormat::Der, "DER certificate", ".der", "DER (*.der *.cer)"},
    {ExportFormat::PemWithKey, "PEM certificate with its key", ".pem", "PEM (*.pem)"},
    {ExportFormat::FullChain, "PEM certificate with its intermediates, for web servers",
     ".fullchain.pem", "PEM certificate chain (*.pem *.crt)"},
}};

const ExportChoice& ExportChoiceOf(ExportFormat format);

// A file's name as the export shows it: its final component with visible escapes.
QString ExportFileName(const std::filesystem::path& path);

class CExportDialog final : public QDialog {
    Q_OBJECT
public:
    // `hasKey`: there is a private key to include, which `keyLine` names (or says why there is
    // none). `issuers`: how many issuing certificates the formats that take a chain would hold
    // (the window's chain of the certificate); when there are some, a check box (checked) offers
    // to leave them out. Unknown (nullopt): the export looks for them itself, and holds them.
    CExportDialog(const std::filesystem::path& certificate, bool hasKey, const QString& keyLine,
                  QWidget* parent, std::optional<std::size_t> issuers = std::nullopt);
    ~CExportDialog() override;

    ExportFormat format() const;
    // Whether the export holds the certificate's issuing certificates (for the formats that take
    // them; a full chain always does).
    bool includeIssuers() const;
    // The password typed (twice, the same); nothing for a format without the key or when the
    // operator chose to export without one.
    std::optional<SecretBytes> TakePassword();

private:
    void UpdateState();

    bool m_hasKey;
    QButtonGroup* m_formats = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_repeat = nullptr;
    QCheckBox* m_noPassword = nullptr;
    QCheckBox* m_issuers = nullptr; // none when there are no issuing certificates to offer
    QLabel* m_mismatch = nullptr;
    QPushButton* m_export = nullptr;
};

// The whole command for the certificate at `certificate` with the private key `key` (the
// matching one, or an encrypted one that is checked once opened), described by `keyLine`: the
// dialog, the passphrase of an
// encrypted key, the save dialog (proposing the certificate's base name with the format's
// extension in the home folder), a question before a file is replaced, the writing. Failures are
// shown in one box naming the file and the reason; success is handed to `done` as one line.
// The formats that take a chain hold the certificate's intermediates: those of `chain` (the
// window's chain of the certificate, which the dialog counts and offers to leave out) or, when it
// is null or no longer the file's, of the chain found among the certificates of the certificate's
// folder and this system's trust store.
void ExportCertificate(QWidget* owner, const std::filesystem::path& certificate,
                       const std::optional<std::filesystem::path>& key, const QString& keyLine,
                       const std::function<void(const QString&)>& done,
                       std::shared_ptr<const CertificateChain> chain = nullptr);
