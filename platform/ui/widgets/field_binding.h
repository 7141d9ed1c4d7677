#pragma once

#include "platform/db/dataset.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Ties one control to one field of the dataset behind a data source: the
// control shows the current row's value (null as empty), typing into it puts
// the dataset in edit state, and the value is written to the field when the
// control is left and before the dataset posts (leaving the row posts). A
// failed write or a refusing OnExit keeps the focus in the control. Every
// data-aware control of the program is a Qt control with one of these.
class TZvFieldBinding : public QObject, private TZvDataLink
{
    Q_OBJECT

public:
    struct Access
    {
        // Shows the field's value; nullptr clears the control (no row, inactive).
        std::function<void(TZvField *field)> show;
        // Writes the control's value into the field.
        std::function<void(TZvField &field)> store;
        std::function<void(bool readOnly)> setReadOnly;
    };

    TZvFieldBinding(QWidget *control, Access access);
    ~TZvFieldBinding() override;

    TZvDataSource *DataSource() const { return FSource; }
    void SetDataSource(TZvDataSource *source);
    const QString &DataField() const { return FFieldName; }
    void SetDataField(const QString &name);
    // The field shown, nullptr without an active dataset or such a field.
    TZvField *Field() const;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);

    // The control calls this when the user changed its value: the dataset
    // goes to edit state; false (and the shown value restored) when it cannot.
    bool Changed();
    bool Modified() const { return FModified; }
    // Writes a pending change into the field (raises what the field raises).
    void UpdateRecord();
    // Shows the field's value again, dropping a pending change.
    void Reset();

    // Called when the control is left after its value was written; raising
    // (or a validation error of the field) keeps the focus in the control.
    std::function<void(QWidget &Sender)> OnExit;

signals:
    // A write or an OnExit refused leaving the control.
    void exitRefused(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ActiveChanged() override { Reset(); }
    void DataSetChanged() override { Reset(); }
    void DataSetScrolled() override { Reset(); }
    void RecordChanged(TZvField *field) override;
    void StateChanged() override { applyReadOnly(); }
    void DataSetDestroyed() override;
    void attach();
    void detach();
    void watchSource();
    void unwatchSource();
    void applyReadOnly();
    bool leave();

    QPointer<QWidget> FControl;
    Access FAccess;
    TZvDataSource *FSource = nullptr;
    TZvDataSet *FLinked = nullptr;
    int FBeforePost = 0;
    int FReplaced = 0;
    int FDestroying = 0;
    QString FFieldName;
    bool FReadOnly = false;
    bool FModified = false;
    bool FShowing = false;
};
