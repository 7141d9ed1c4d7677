#pragma once

#include "platform/ui/user_interface.h"

#include <QList>
#include <QMutex>
#include <QQueue>
#include <QVariant>

namespace zv::ui {

// Records every call and answers questions and prompts from a queue, so that a
// test can assert the exact texts shown and drive every choice. Thread-safe.
class ScriptedUserInterface : public UserInterface
{
public:
    enum class Kind { Message, Question, Prompt, ProgressStart, ProgressText, ProgressEnd, Busy };

    struct Record
    {
        Kind kind;
        QString text;
        QString caption;
        Icon icon = Icon::None;
        Buttons buttons;
    };

    // Answers are taken in order: a Button for ask(), a QString (or an empty
    // QVariant for "cancelled") for askText(). With an empty queue ask()
    // returns Cancel/No when offered and askText() returns nothing.
    void pushAnswer(Button b);
    void pushText(const QString &text);
    void pushCancelText();
    // After this many setPosition calls every progress reports cancelled.
    void cancelProgressAfter(int positions);

    QList<Record> records() const;
    QStringList messages() const; // texts of Message records
    void clear();
    int busyDepth() const;

    void showMessage(const QString &text, const QString &caption, Icon icon) override;
    Button ask(const QString &text, const QString &caption, Icon icon, Buttons buttons,
               Button defaultButton) override;
    std::optional<QString> askText(const QString &prompt, const QString &caption, const QString &initial,
                                   bool secret) override;
    std::unique_ptr<Progress> beginProgress(const QString &text, const QString &caption, qint64 minimum,
                                            qint64 maximum, bool cancellable) override;
    void setBusy(bool busy) override;

private:
    friend class ScriptedProgress;
    void record(Record r);

    mutable QMutex FLock;
    QList<Record> FRecords;
    QQueue<QVariant> FAnswers;
    int FBusy = 0;
    int FCancelAfter = -1;
    int FPositions = 0;
};

} // namespace zv::ui
