// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Build-time tool: writes the manuals as PDF from their Markdown sources, and the icon as PNG.
//
//   quillet_assets manual <out.pdf> <title> <source.md>...   (each source from a new page)
//   quillet_assets icon <size> <out.png>
#include "res/app_icon.h"
#include "res/dialog_units.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <cstdio>

namespace {

bool ReadMarkdown(const QString& source, QString& markdown) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return false;
    }
    markdown = QString::fromUtf8(in.readAll());
    // HTML comments (the licence lines at the top) are for the sources' readers; Qt's Markdown
    // reader would print their text.
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->[ \t]*\n?"),
                                            QRegularExpression::DotMatchesEverythingOption);
    markdown.remove(comment);
    return true;
}

constexpr qreal kMarginMillimetres = 18;

// A manual whose letters have no glyph in any installed font would show them as boxes, so the
// build stops instead: the font the manual is set in must be one for Japanese (the dialogs' font,
// IPAPGothic from fonts-ipafont-gothic), and every character of the sources must have a glyph.
bool CheckFonts(const QFont& font, const QStringList& sources, const QStringList& markdowns) {
    const QString family = QFontInfo(font).family();
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese)) {
        std::fprintf(stderr,
                     "error: the manuals need a font with Japanese glyphs, one of %s, but the "
                     "font found is %s. Install the Debian package fonts-ipafont-gothic.\n",
                     qPrintable(font.families().join(QStringLiteral(", "))), qPrintable(family));
        return false;
    }
    const QFontMetrics metrics(font);
    for (qsizetype i = 0; i < markdowns.size(); ++i) {
        for (const char32_t letter : markdowns[i].toUcs4()) {
            if (QChar::category(letter) == QChar::Other_Control || metrics.inFontUcs4(letter))
                continue;
            std::fprintf(stderr,
                         "error: %s: no installed font has a glyph for U+%04X. Install a font "
                         "that has one (fonts-ipafont-gothic for Japanese).\n",
                         qPrintable(sources[i]), static_cast<unsigned>(letter));
            return false;
        }
    }
    return true;
}

// Paints the paginated document page by page. A text layout also draws the line just above the
// area it is asked to draw, so each page gets the last line of the page before it; the margins
// are therefore the document's own (the page itself has none), which puts that line above the
// page's top edge, outside the page and out of its text layer, instead of into its top margin.
bool PrintPages(QTextDocument& document, QPdfWriter& writer) {
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    const QSizeF page = document.pageSize();
    for (int index = 0; index < document.pageCount(); ++index) {
        if (index > 0)
            writer.newPage();
        const QRectF view(QPointF(0, index * page.height()), page);
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end();
}

int WriteManual(const QString& output, const QString& title, const QStringList& sources) {
    QStringList markdowns;
    for (const QString& source : sources) {
        QString markdown;
        if (!ReadMarkdown(source, markdown))
            return 1;
        markdowns << markdown;
    }

    QFont font = MainDialogFont();
    font.setPointSize(10);
    if (!CheckFonts(font, sources, markdowns))
        return 1;

    QPdfWriter writer(output);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Quillet"));
    writer.setResolution(300);
    // The margins belong to the document, which keeps them on every page; see PrintPages.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));

    QTextDocument document;
    // Fonts are measured at the writer's resolution, so point sizes come out as printed.
    document.documentLayout()->setPaintDevice(&writer);
    // Plain letters in the text layer: shaping would turn "fi" into the ligature U+FB01, which a
    // search for "Certificate" in a viewer does not find.
    font.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(
        QStringLiteral("table { border-collapse: collapse; } th, td { padding: 3px; }"));
    document.setMarkdown(markdowns.first());
    for (qsizetype i = 1; i < markdowns.size(); ++i) {
        // Each further edition starts on a page of its own.
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        const int start = cursor.position();
        QTextDocument part;
        part.setMarkdown(markdowns[i]);
        cursor.insertFragment(QTextDocumentFragment(&part));
        cursor.setPosition(start);
        QTextBlockFormat pageBreak;
        pageBreak.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.mergeBlockFormat(pageBreak);
    }
    QTextFrameFormat page = document.rootFrame()->frameFormat();
    // Lengths of the text formats are in pixels of the screen, which the layout scales to the
    // writer's resolution.
    page.setMargin(kMarginMillimetres / 25.4 *
                   qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
    document.rootFrame()->setFrameFormat(page);
    document.setPageSize(writer.pageLayout().fullRectPixels(writer.resolution()).size());
    return PrintPages(document, writer) && QFile::exists(output) ? 0 : 1;
}

int WriteIcon(int size, const QString& output) {
    if (size < 16 || size > 1024 || !DrawQuilletIcon(size).save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("manual"))
        return WriteManual(args[2], args[3], args.mid(4));
    if (args.size() == 4 && args[1] == QLatin1String("icon"))
        return WriteIcon(args[2].toInt(), args[3]);
    std::fprintf(stderr, "usage: quillet_assets manual <out.pdf> <title> <source.md>...\n"
                         "       quillet_assets icon <size> <out.png>\n");
    return 64;
}
