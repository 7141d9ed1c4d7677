#pragma once

#include "platform/ui/widgets/field_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>

// The data-aware controls: Qt controls bound to a field through
// TZvFieldBinding. Set DataSource and DataField on Binding().

class TZvDBEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TZvDBEdit(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }

private:
    TZvFieldBinding *FBinding;
};

class TZvDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TZvDBMemo(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }

private:
    TZvFieldBinding *FBinding;
};

// Null shows as the partly checked state; a click stores true or false.
class TZvDBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit TZvDBCheckBox(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }

private:
    TZvFieldBinding *FBinding;
};

// Stores the chosen item's text (or, with StoreIndex, its index).
class TZvDBComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TZvDBComboBox(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }
    bool StoreIndex = false;

private:
    TZvFieldBinding *FBinding;
};

// Shows ListField of the ListSource row whose KeyField equals the field's
// value, and stores the chosen row's KeyField. Call Refill after the list's
// rows change.
class TZvDBLookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TZvDBLookupComboBox(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }
    void SetListSource(TZvDataSet *list, const QString &keyField, const QString &listField);
    void Refill();

private:
    TZvFieldBinding *FBinding;
    TZvDataSet *FList = nullptr;
    QString FKeyField;
    QString FListField;
};

// Null shows blank (the edit's minimum date) and stores null.
class TZvDBDateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit TZvDBDateEdit(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }

private:
    TZvFieldBinding *FBinding;
};

class TZvDBTimeEdit : public QTimeEdit
{
    Q_OBJECT
public:
    explicit TZvDBTimeEdit(QWidget *parent = nullptr);
    TZvFieldBinding &Binding() { return *FBinding; }

private:
    TZvFieldBinding *FBinding;
};
