#pragma once

#include <QPlainTextEdit>

// A monospaced memo for message and HTML sources: tags, comments and numbers
// coloured, no word wrap, a line at the right margin, and plain text only on
// the clipboard.
class TSourceMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr int RightEdge = 80; // characters

    explicit TSourceMemo(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
};
