// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "ui/certificate_list_model.h"

#include "catalogue/certificate_rows.h"
#include "catalogue/chain_text.h"
#include "catalogue/display_text.h"
#include "catalogue/pairing_text.h"
#include "platform/clock.h"
#include "platform/qt_text.h"

// The model keeps a reference to the catalogue, so the catalogue must outlive it.
CertificateListModel::CertificateListModel(const CertificateCatalogue& catalogue, QObject* parent)
    : HeadedTableModel<4>({"File Name", "Common Name", "Valid Date From", "Valid Date To"}, parent),
      m_catalogue(catalogue) {}

int CertificateListModel::rowCount(const QModelIndex& parent) const {
    // The count is read live from the catalogue, so any change to the catalogue's rows has to go
    // through Reset for views to stay consistent.
    return parent.isValid() ? 0 : static_cast<int>(m_catalogue.size());
}

void CertificateListModel::ExpiryStatesChanged(std::span<const std::uint32_t> rows) {
    const std::size_t count = m_catalogue.size();
    // Groups neighbouring rows into runs: with rows {2, 3, 4, 9} and ten rows in the catalogue, it
    // signals rows 2 to 4 and then 9 to 9.
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        // A run whose last row is at or past the row count is dropped whole, even if its first
        // rows exist.
        if (rows[last] < count)
            emit dataChanged(index(static_cast<int>(rows[first]), 0),
                             index(static_cast<int>(rows[last]), columnCount() - 1),
                             {kExpiryStateRole, Qt::ToolTipRole});
        first = last + 1;
    }
}

// Joins up to three parts with newlines (time left or past, pairing lines, issuer), skipping any
// that is empty; with none the empty variant means no tooltip.
QVariant CertificateListModel::ToolTipOfRow(std::size_t row) const {
    const FileRecord& record = m_catalogue.records()[row];
    std::u16string text;
    if (const std::optional<CertificateValidity> validity = ValidityOfRecord(record)) {
        // The offset in force now, as the date columns use it.
        const std::chrono::seconds offset{CurrentUtcOffset().value_or(0)};
        text = ExpiryText(*validity, Now(), offset);
    }
    const std::u16string pairing = PairingLines(m_catalogue.pairing(), record);
    if (!pairing.empty())
        text += (text.empty() ? u"" : u"\n") + pairing;
    if (record.certificate) {
        if (const std::shared_ptr<const CertificateChain> chain = m_catalogue.ChainOfRow(row))
            text += (text.empty() ? u"" : u"\n") + IssuerLine(*chain, *record.certificate, Now());
    }
    if (text.empty())
        return {};
    return ToQString(text);
}

QVariant CertificateListModel::data(const QModelIndex& index, int role) const {
    // These two roles are handled for any column before DisplayCell, which accepts only the
    // display role.
    if ((role == kExpiryStateRole || role == Qt::ToolTipRole) && index.isValid() &&
        index.row() >= 0 && static_cast<std::size_t>(index.row()) < m_catalogue.size()) {
        const auto row = static_cast<std::size_t>(index.row());
        if (role == Qt::ToolTipRole)
            return ToolTipOfRow(row);
        const std::optional<CertificateValidity> validity = m_catalogue.validities()[row];
        // Keys, requests and files that do not decode have no validity and so no expiry state.
        if (!validity)
            return {};
        return static_cast<int>(ExpiryStateAt(*validity, Now()));
    }
    std::size_t row = 0, column = 0;
    if (!DisplayCell(index, role, m_catalogue.size(), row, column))
        return {};
    // The cells are built for this one request, not cached, so each display call recomputes them
    // for its row.
    const CertificateRowCells cells = m_catalogue.CellsOfRow(row);
    switch (column) {
    case 0:
        return ToQString(cells.fileName);
    case 1:
        return ToQString(cells.commonName);
    case 2:
        return ToQString(cells.validFrom);
    // DisplayCell has already limited the column to 0 to 3, so the default case is always "Valid
    // Date To".
    default:
        return ToQString(cells.validTo);
    }
}

PropertyListModel::PropertyListModel(QObject* parent)
    : TextTableModel<2>({"Name", "Value"}, parent) {}

// Names and values are escaped before display, and the whole list is swapped in with one model
// reset.
void PropertyListModel::SetProperties(const CertPropertyList& properties) {
    Rows rows;
    rows.reserve(properties.size());
    for (const auto& property : properties)
        rows.push_back({ToQString(EscapeForDisplay(property.name)),
                        ToQString(EscapeForDisplay(property.value))});
    Replace(std::move(rows));
}
