// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/list_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace {

// Watches the list's size and the operator's column resizes.
class LastColumnStretcher final : public QObject {
public:
    // The stretcher is a child of the view, so Qt deletes it with the view; m_startWidth, the
    // view's width at this call, is what the view must exceed before any stretching.
    explicit LastColumnStretcher(QTableView* view)
        : QObject(view), m_view(view), m_startWidth(view->width()) {
        QHeaderView* header = view->horizontalHeader();
        m_ownWidth = header->sectionSize(LastColumn());
        // Resizes made by Stretch itself are ignored through m_stretching; a hand resize of the
        // last column becomes its own width, and one of any other column changes the space left,
        // so the last column is fitted again.
        connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int newSize) {
            if (m_stretching)
                return;
            if (column == LastColumn())
                m_ownWidth = newSize;
            else
                Stretch();
        });
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && (watched == m_view || watched == m_view->viewport()))
            Stretch();
        // The base class's result is returned, so the resize still reaches the view and its
        // viewport.
        return QObject::eventFilter(watched, event);
    }

private:
    int LastColumn() const { return m_view->horizontalHeader()->count() - 1; }

    void Stretch() {
        QHeaderView* header = m_view->horizontalHeader();
        const int last = LastColumn();
        if (last < 0)
            return;
        // Example: viewport 800 wide, other columns 500, own width 200: the last column gets
        // max(200, 300) = 300; once the view is no wider than at the start, it goes back to its
        // own width.
        int width = m_ownWidth;
        if (m_view->width() > m_startWidth) {
            int others = 0;
            for (int column = 0; column < last; ++column)
                others += header->sectionSize(column);
            width = std::max(width, m_view->viewport()->width() - others);
        }
        // An unchanged width is left alone, so no resize and no sectionResized signal follow.
        if (header->sectionSize(last) == width)
            return;
        m_stretching = true;
        header->resizeSection(last, width);
        m_stretching = false;
    }

    QTableView* m_view;
    int m_startWidth;
    int m_ownWidth = 0;
    bool m_stretching = false;
};

} // namespace

// The object is not leaked: its constructor gives it the view as parent.
void StretchLastColumn(QTableView* view) {
    new LastColumnStretcher(view);
}
