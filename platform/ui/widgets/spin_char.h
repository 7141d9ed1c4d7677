#pragma once

#include <QAbstractSpinBox>
#include <QChar>
#include <QString>

// A one-letter edit with up and down arrows that steps through an alphabet of
// its own (the first letter of an address-book range, the quote character of
// replies). There is no wrap-around at either end.
class TSpinChar : public QAbstractSpinBox
{
public:
    explicit TSpinChar(QWidget *parent = nullptr);

    const QString &Alfabet() const { return FAlfabet; }
    void SetAlfabet(const QString &alfabet);
    // The first character of the text; a null character when it is empty.
    QChar GetLetter() const;
    // Upper-cased and checked against the alphabet, then the whole text.
    void SetLetter(QChar value);
    int Increment() const { return FIncrement; }
    void SetIncrement(int increment) { FIncrement = increment; }
    bool EditorEnabled() const { return FEditorEnabled; }
    void SetEditorEnabled(bool enabled);
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool on) { FAutoSelect = on; }

    // `ch` when it is in the alphabet, else the alphabet's first letter (a
    // null character for an empty alphabet).
    QChar CheckLetter(QChar ch) const;
    virtual bool AcceptsChar(QChar ch) const;
    virtual void SpinUp();
    virtual void SpinDown();

    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void spin(int delta);
    void updateEditor();

    QString FAlfabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    int FIncrement = 1;
    bool FEditorEnabled = true;
    bool FAutoSelect = true;
};
