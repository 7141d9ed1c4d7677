/*
 * Colours HTML source line by line and builds the plain-text memo around it. The highlighter is
 * attached to the memo's document, so edited lines are restyled as they change, and the block
 * state carries an open comment from one line to the next. Painting adds the margin line on top of
 * the finished text, and copying hands out the text without its colours.
 */
#include "mail/ui/source_memo.h"

#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

// HTML colouring line by line; block state 1 means a comment is still open.
class HtmlStyler : public QSyntaxHighlighter
{
public:
    explicit HtmlStyler(QTextDocument *document) : QSyntaxHighlighter(document)
    {
        FComment.setForeground(QColor(0x00, 0x80, 0x00));
        FComment.setFontItalic(true);
        FTag.setForeground(QColor(0x00, 0x00, 0x80));
        FTag.setFontWeight(QFont::Bold);
        FNumber.setForeground(QColor(0x80, 0x00, 0x80));
    }

protected:
    void highlightBlock(const QString &text) override
    {
        static const QRegularExpression number(QStringLiteral("\\b\\d+(\\.\\d+)?\\b"));
        static const QRegularExpression tag(QStringLiteral("</?[A-Za-z!][^<>]*>?"));
        // Numbers go first because a later setFormat overwrites an earlier one: the 20 of width=20
        // inside a tag ends in the tag colour.
        for (auto it = number.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), FNumber);
        }
        qsizetype pos = 0;
        // A block keeps its state between passes, so without this reset a comment since closed
        // would go on colouring the lines below.
        setCurrentBlockState(0);
        if (previousBlockState() == 1)
            pos = closeComment(text, 0);
        while (pos >= 0 && pos < text.size()) {
            const qsizetype open = text.indexOf(QLatin1String("<!--"), pos);
            const auto m = tag.match(text, pos);
            // The tag pattern accepts an exclamation mark, so a comment opener also matches as a
            // tag at the same position; the <= lets the comment win that tie.
            if (open >= 0 && (!m.hasMatch() || open <= m.capturedStart())) {
                pos = closeComment(text, open);
            } else if (m.hasMatch()) {
                setFormat(int(m.capturedStart()), int(m.capturedLength()), FTag);
                pos = m.capturedEnd();
            } else {
                break;
            }
        }
    }

private:
    // Styles a comment from `from`; the position after "-->", or -1 when
    // the comment goes on to the next line.
    qsizetype closeComment(const QString &text, qsizetype from)
    {
        const qsizetype end = text.indexOf(QLatin1String("-->"), from);
        if (end < 0) {
            setFormat(int(from), int(text.size() - from), FComment);
            setCurrentBlockState(1);
            return -1;
        }
        setFormat(int(from), int(end + 3 - from), FComment);
        return end + 3;
    }

    QTextCharFormat FComment, FTag, FNumber;
};

} // namespace

TSourceMemo::TSourceMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    new HtmlStyler(document());
}

void TSourceMemo::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // contentOffset follows horizontal scrolling, which keeps the line at column 80. With 8-pixel
    // characters, a margin of 4 and no scrolling, x is 4 + 640 = 644.
    const int x = int(contentOffset().x() + document()->documentMargin() +
                      fontMetrics().horizontalAdvance(QLatin1Char('m')) * RightEdge);
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(x, 0, x, viewport()->height());
}

QMimeData *TSourceMemo::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    mime->setText(textCursor().selection().toPlainText());
    return mime;
}
