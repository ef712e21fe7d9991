// The help window's page: one topic of the guide laid out as styled text,
// with the words of the search that led to it marked.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "desktop/help_view.h"

namespace {

// Paragraph spacing is given in twips (1/1440 inch), as the layout rules are.
qreal twips(int value) { return value * 96.0 / 1440.0; }

// The floor for the body size in twips; divided by 20, it is 9 pt.
constexpr int k_min_body_twips = 180;
const QColor k_mark_background(248, 228, 92);
const QChar k_thin_space(0x2009);

// Twips become pixels at 96 per inch: 240 twips is 16 px, 120 is 8.
QTextBlockFormat paragraph(int indent, int before, int after) {
    QTextBlockFormat f;
    f.setLeftMargin(twips(indent));
    f.setTopMargin(twips(before));
    f.setBottomMargin(twips(after));
    return f;
}

// A marker ("•", "◦", "3.") hanging in the indent, then a tab to the text.
QTextBlockFormat hanging(int indent, int before, int after) {
    // A negative first-line indent equal to the margin pulls the marker back to the page edge. The
    // tab at the indent then brings the text to where its wrapped lines start; 360 twips is 24 px.
    QTextBlockFormat f = paragraph(indent, before, after);
    f.setTextIndent(-twips(indent));
    f.setTabPositions({QTextOption::Tab(twips(indent), QTextOption::LeftTab)});
    return f;
}

// Blends each channel linearly and drops alpha. At 0.12, the base colour moves 12% toward the text
// colour: a faint shade in light and dark palettes alike.
QColor mix(const QColor& from, const QColor& to, double amount) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                            float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                            float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

}  // namespace

void HelpWindow::make_fonts() {
    // The body follows the interface font, a point larger, never below 9 pt.
    body_font_ = QApplication::font();
    // A font sized in pixels reports -1 here, so it falls back to 10 pt; either result is then
    // raised to at least 9 pt.
    qreal size = body_font_.pointSizeF() > 0 ? body_font_.pointSizeF() + 1 : 10;
    size = std::max(size, qreal(k_min_body_twips) / 20);
    body_font_.setPointSizeF(size);
    code_font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    code_font_.setPointSizeF(size);
    // The search field and the list keep the plain interface font; only the page uses the larger
    // body font.
    search_->setFont(QApplication::font());
    list_->setFont(QApplication::font());
    view_->document()->setDefaultFont(body_font_);
    view_->document()->setDocumentMargin(twips(240));
}

void HelpWindow::insert_text(QTextCursor& c, const char* text, const QTextCharFormat& format) {
    // Every place a word of the page's query occurs is marked.
    const QByteArray query = query_.toUtf8();
    // Each round emits the unmarked bytes from `from` up to the match, then the match in the
    // marked format, and resumes after it. The offsets are bytes of the UTF-8 text, so each slice
    // is decoded on its own. An empty query skips the search altogether.
    int from = 0, pos = 0, len = 0;
    while (!query.isEmpty() && adamhelp_match(text, query.constData(), from, &pos, &len)) {
        c.insertText(QString::fromUtf8(text + from, pos - from), format);
        QTextCharFormat marked = format;
        marked.setBackground(k_mark_background);
        marked.setForeground(Qt::black);
        c.insertText(QString::fromUtf8(text + pos, len), marked);
        from = pos + len;
    }
    c.insertText(QString::fromUtf8(text + from), format);
}

void HelpWindow::insert_spans(QTextCursor& c, const adamhelp_block& b, const QTextCharFormat& base) {
    const QPalette pal = view_->palette();
    for (uint32_t i = 0; i < b.span_count; ++i) {
        const adamhelp_span& s = b.spans[i];
        const char* text = adamhelp_span_text(&s, k_platform);
        QTextCharFormat f = base;
        switch (s.kind) {
        case ADAMHELP_BOLD: f.setFontWeight(QFont::Bold); break;
        case ADAMHELP_ITALIC: f.setFontItalic(true); break;
        case ADAMHELP_CODE_SPAN:
        case ADAMHELP_KEY: {
            f.setFontFamilies(code_font_.families());
            f.setFontFixedPitch(true);
            f.setBackground(mix(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.12));
            if (s.kind == ADAMHELP_KEY) f.setFontWeight(QFont::Bold);
            // The thin spaces take the same shaded format, so the background reaches a little past
            // the glyphs on both sides.
            c.insertText(QString(k_thin_space), f);
            insert_text(c, text, f);
            c.insertText(QString(k_thin_space), f);
            continue;
        }
        case ADAMHELP_LINK: {
            f.setAnchor(true);
            // The number in the href is the index that this link's entry will get in links_. The
            // entry pushed below records the document range from start to the cursor's new
            // position.
            f.setAnchorHref(QString("help-link:%1").arg(links_.size()));
            f.setFontUnderline(true);
            f.setForeground(pal.color(QPalette::Link));
            const int start = c.position();
            insert_text(c, text, f);
            links_.push_back({start, c.position(), s.link ? s.link : ""});
            continue;
        }
        // A tab span inserts a bare tab in the base format, ignoring its own text.
        case ADAMHELP_TAB: c.insertText("\t", base); continue;
        default: break;
        }
        insert_text(c, text, f);
    }
}

void HelpWindow::render() {
    const adamhelp_topic* t = adamhelp_topic_at(topic_);
    if (!t) return;
    // Updates stay off while the document is cleared and rebuilt, and are turned back on once the
    // whole page is in place.
    view_->setUpdatesEnabled(false);
    QTextDocument* doc = view_->document();
    doc->clear();
    links_.clear();
    // One position per block of the topic, filled below for skipped blocks as well, so indexes
    // into block_pos_ always match the topic's blocks.
    block_pos_.assign(t->block_count, 0);

    QTextCharFormat normal;
    normal.setFont(body_font_);
    // Sizes are in tenths of the body size, always bold: with an 11 pt body, 17 gives 18.7 pt for
    // the title.
    auto scaled = [&](int tenths) {
        QTextCharFormat f = normal;
        f.setFontWeight(QFont::Bold);
        f.setFontPointSize(body_font_.pointSizeF() * tenths / 10);
        return f;
    };
    const QTextCharFormat title = scaled(17), heading = scaled(13), subheading = scaled(11);
    QTextCharFormat bold = normal;
    bold.setFontWeight(QFont::Bold);

    QTextCursor c(doc);
    c.setBlockFormat(paragraph(0, 0, 120));
    insert_text(c, t->title, title);

    for (uint32_t i = 0; i < t->block_count; ++i) {
        const adamhelp_block& b = t->blocks[i];
        if (!(b.platforms & k_platform)) {
            // A block hidden on this platform records where it would have started, so a lookup of
            // it lands on the next content shown.
            block_pos_[i] = c.position();
            continue;
        }
        QTextBlockFormat table = paragraph(0, b.kind == ADAMHELP_TABLE_HEADER ? 60 : 0, 40);
        if (b.kind == ADAMHELP_TABLE_HEADER || b.kind == ADAMHELP_TABLE_ROW) {
            QList<QTextOption::Tab> stops;
            qreal x = 0;
            for (uint32_t k = 0; k < b.col_count && k < 32; ++k) {
                // Column widths are in units of the body font's point size, converted to pixels,
                // and the stops accumulate. With a 10 pt body, widths 4 and 6 give stops at about
                // 53 and 133 px. At most 32 columns get a stop.
                x += b.col_widths[k] * body_font_.pointSizeF() * 96.0 / 72.0;
                stops.append(QTextOption::Tab(x, QTextOption::LeftTab));
            }
            table.setTabPositions(stops);
        }
        switch (b.kind) {
        case ADAMHELP_HEADING: c.insertBlock(paragraph(0, 280, 80)); break;
        case ADAMHELP_SUBHEADING: c.insertBlock(paragraph(0, 160, 80)); break;
        case ADAMHELP_BULLET:
        case ADAMHELP_STEP: c.insertBlock(hanging(360, 0, 60)); break;
        case ADAMHELP_NESTED_BULLET: {
            QTextBlockFormat f = hanging(720, 0, 60);
            // The margin is 720 twips, but the indent is only -360, so the marker sits at 360 and
            // the tab takes the text to 720.
            f.setTextIndent(-twips(360));
            f.setTabPositions({QTextOption::Tab(twips(720), QTextOption::LeftTab)});
            c.insertBlock(f);
            break;
        }
        case ADAMHELP_NOTE:
        case ADAMHELP_CODE: c.insertBlock(paragraph(360, 60, 120)); break;
        case ADAMHELP_TABLE_HEADER:
        case ADAMHELP_TABLE_ROW: c.insertBlock(table); break;
        default: c.insertBlock(paragraph(0, 0, 120)); break;
        }
        // Taken after insertBlock, so the position is the start of this block's own paragraph,
        // which scrolling and first_visible_block rely on.
        block_pos_[i] = c.position();
        switch (b.kind) {
        case ADAMHELP_HEADING: insert_text(c, adamhelp_heading(&b), heading); break;
        case ADAMHELP_SUBHEADING: insert_text(c, adamhelp_heading(&b), subheading); break;
        case ADAMHELP_BULLET: c.insertText(QString::fromUtf8("•\t"), normal); break;
        case ADAMHELP_NESTED_BULLET: c.insertText(QString::fromUtf8("◦\t"), normal); break;
        case ADAMHELP_STEP: c.insertText(QString("%1.\t").arg(b.number), normal); break;
        case ADAMHELP_CODE: {
            // One paragraph: the code's own line breaks become line separators.
            QTextCharFormat code = normal;
            code.setFontFamilies(code_font_.families());
            code.setFontFixedPitch(true);
            const QPalette pal = view_->palette();
            code.setBackground(mix(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.12));
            // A code block's text comes from its first span only; a block without spans shows as
            // empty.
            std::string text = b.span_count ? adamhelp_span_text(&b.spans[0], k_platform) : "";
            // Each newline becomes U+2028, so the code stays one block with one background and one
            // block_pos_ entry.
            for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
                text.replace(at, 1, "\u2028");
            insert_text(c, text.c_str(), code);
            break;
        }
        default: break;
        }
        // Headings and code were written above; these kinds add their spans after any marker, and
        // a table header's spans start from bold.
        if (b.kind == ADAMHELP_BULLET || b.kind == ADAMHELP_NESTED_BULLET || b.kind == ADAMHELP_STEP ||
            b.kind == ADAMHELP_PARAGRAPH || b.kind == ADAMHELP_NOTE || b.kind == ADAMHELP_TABLE_ROW)
            insert_spans(c, b, normal);
        else if (b.kind == ADAMHELP_TABLE_HEADER)
            insert_spans(c, b, bold);
    }
    view_->setUpdatesEnabled(true);
}

void HelpWindow::scroll_to_position(int position) {
    QTextDocument* doc = view_->document();
    // Forces layout of the whole document, so blocks below the visible part have their final y.
    doc->documentLayout()->documentSize();  // lays the whole page out
    const QTextBlock b = doc->findBlock(position);
    const int y = b.isValid() ? int(doc->documentLayout()->blockBoundingRect(b).top()) : 0;
    QScrollBar* bar = view_->verticalScrollBar();
    // A block near the end cannot reach the top of the view; it scrolls as far as the bar allows.
    bar->setValue(std::min(y, bar->maximum()));
}

void HelpWindow::scroll_to_block() {
    const int pos = block_position(block_);
    // A negative position means no block is selected, so the page shows from its top.
    if (pos < 0)
        view_->verticalScrollBar()->setValue(0);
    else
        scroll_to_position(pos);
}

int HelpWindow::first_visible_block() const {
    // Takes the document position at the view's top-left corner and returns the last block
    // starting at or before it. Positions grow block by block, so that is the block in view; -1
    // means only the title is above.
    const int pos = view_->cursorForPosition(QPoint(0, 0)).position();
    int found = -1;
    for (size_t i = 0; i < block_pos_.size(); ++i)
        if (block_pos_[i] <= pos) found = int(i);
    return found;
}
