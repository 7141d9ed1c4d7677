#pragma once

#include <QChar>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <functional>

class TZvDataSet;

// The key handling shared by the find edits: while the user types the
// beginning of a name, the dataset moves to the first record that begins with
// it and the edit completes the text with the rest of that record's value,
// selected, so that typing on replaces it. Backspace takes the completion and
// one typed letter away and searches again; caret keys do not search. A Ctrl
// key that a command of the view around the edit is bound to runs that
// command instead of editing.
class PrefixFindEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit PrefixFindEdit(QWidget *parent = nullptr);

    TZvDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TZvDataSet *dataSet) { FDataSet = dataSet; }
    // Whether FocusAndSelect selects the whole text (on by default).
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool on) { FAutoSelect = on; }

    // Raised when the user starts a new search: the first letter changed, or
    // Enter was pressed.
    std::function<void(PrefixFindEdit &Sender)> OnChangeBegin;

    // Gives the edit the focus and, with AutoSelect, selects its text.
    virtual void FocusAndSelect();
    // Searches for a typed prefix and completes the text; true when a record
    // was found (it is then the dataset's current record).
    virtual bool LocateText(const QString &prefix) = 0;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Shows `value` with everything after the typed prefix selected.
    void Complete(const QString &prefix, const QString &value);

private:
    void keyUp(int key);
    void changeBegin();
    // Where typing goes: the start of the selection, else the caret.
    int caretStart() const;

    TZvDataSet *FDataSet = nullptr;
    bool FAutoSelect = true;
    // Kept from the key-down to the key-up of one stroke.
    QChar FFirstCharBefore;
    bool FSelectedBefore = false;
    int FPressedKey = 0;
};

// Searches one field, and a second one when the first finds nothing (the
// address-book pickers of the dialogs).
class TDBFindEdit : public PrefixFindEdit
{
    Q_OBJECT
public:
    using PrefixFindEdit::PrefixFindEdit;

    const QString &KeyField1() const { return FKeyField1; }
    void SetKeyField1(const QString &field) { FKeyField1 = field; }
    const QString &KeyField2() const { return FKeyField2; }
    void SetKeyField2(const QString &field) { FKeyField2 = field; }

    // Finds the first record whose KeyField1 (then KeyField2) begins with
    // the trimmed prefix, ignoring case.
    bool LocateText(const QString &prefix) override;

private:
    bool locateIn(const QString &field, const QString &prefix, QString &value);

    QString FKeyField1;
    QString FKeyField2;
};

// Searches a list of fields in order (above the address, groups and editor
// lists).
class TZvFindEdit : public PrefixFindEdit
{
    Q_OBJECT
public:
    using PrefixFindEdit::PrefixFindEdit;

    const QStringList &KeyFields() const { return FKeyFields; }
    void SetKeyFields(const QStringList &fields);

    // Finds the first record, field by field, whose field begins with the
    // prefix without its leading blanks, ignoring case. When the whole value
    // was typed, textChanged is raised even though the text stays the same.
    bool LocateText(const QString &prefix) override;

private:
    QStringList FKeyFields;
};
