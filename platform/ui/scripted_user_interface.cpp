/*
 * Plays the user for code that shows messages, asks questions or reports progress, without opening
 * a window. Calls leave entries in FRecords, while ask() and askText() take replies from the front
 * of FAnswers and fall back to a refusal, so replies must be queued before the call that needs
 * them. Progress objects write back into the interface that made them, which must therefore
 * outlive them. FLock guards the records, the answers and the counters.
 */
#include "platform/ui/scripted_user_interface.h"

namespace zv::ui {

class ScriptedProgress : public Progress
{
public:
    ScriptedProgress(ScriptedUserInterface &owner, bool cancellable)
        : FOwner(owner), FCancellable(cancellable)
    {}
    ~ScriptedProgress() override
    {
        FOwner.record({ScriptedUserInterface::Kind::ProgressEnd, {}, {}, Icon::None, {}});
    }
    void setText(const QString &text) override
    {
        FOwner.record({ScriptedUserInterface::Kind::ProgressText, text, {}, Icon::None, {}});
    }
    void setRange(qint64, qint64) override {}
    // Counts calls and ignores the position. The count lives in the owner, so successive progress
    // objects share it: after cancelProgressAfter(3) the third call overall cancels the object
    // that receives it, if it is cancellable.
    void setPosition(qint64) override
    {
        QMutexLocker lock(&FOwner.FLock);
        ++FOwner.FPositions;
        if (FCancellable && FOwner.FCancelAfter >= 0 && FOwner.FPositions >= FOwner.FCancelAfter)
            FCancelled = true;
    }
    bool cancelled() const override { return FCancelled; }

private:
    ScriptedUserInterface &FOwner;
    bool FCancellable;
    bool FCancelled = false;
};

void ScriptedUserInterface::pushAnswer(Button b)
{
    QMutexLocker lock(&FLock);
    FAnswers.enqueue(QVariant::fromValue(static_cast<int>(b)));
}

void ScriptedUserInterface::pushText(const QString &text)
{
    QMutexLocker lock(&FLock);
    FAnswers.enqueue(QVariant(text));
}

void ScriptedUserInterface::pushCancelText()
{
    QMutexLocker lock(&FLock);
    FAnswers.enqueue(QVariant());
}

// Counting restarts here, so earlier setPosition calls do not matter. A negative number switches
// cancelling off.
void ScriptedUserInterface::cancelProgressAfter(int positions)
{
    QMutexLocker lock(&FLock);
    FCancelAfter = positions;
    FPositions = 0;
}

QList<ScriptedUserInterface::Record> ScriptedUserInterface::records() const
{
    QMutexLocker lock(&FLock);
    return FRecords;
}

QStringList ScriptedUserInterface::messages() const
{
    QMutexLocker lock(&FLock);
    QStringList out;
    for (const Record &r : FRecords)
        if (r.kind == Kind::Message)
            out << r.text;
    return out;
}

// Leaves the busy depth and the cancel settings as they are.
void ScriptedUserInterface::clear()
{
    QMutexLocker lock(&FLock);
    FRecords.clear();
    FAnswers.clear();
}

int ScriptedUserInterface::busyDepth() const
{
    QMutexLocker lock(&FLock);
    return FBusy;
}

void ScriptedUserInterface::record(Record r)
{
    QMutexLocker lock(&FLock);
    FRecords.append(std::move(r));
}

void ScriptedUserInterface::showMessage(const QString &text, const QString &caption, Icon icon)
{
    record({Kind::Message, text, caption, icon, {}});
}

Button ScriptedUserInterface::ask(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                                  Button)
{
    QMutexLocker lock(&FLock);
    // Appends directly because record() would lock the non-recursive FLock a second time.
    FRecords.append({Kind::Question, text, caption, icon, buttons});
    // A text at the head stays queued for askText(), and this question gets the refusal below.
    if (!FAnswers.isEmpty() && FAnswers.head().typeId() == QMetaType::Int)
        return static_cast<Button>(FAnswers.dequeue().toInt());
    // Cancel wins over No when both are offered.
    if (buttons & Button::Cancel)
        return Button::Cancel;
    if (buttons & Button::No)
        return Button::No;
    return Button::None;
}

std::optional<QString> ScriptedUserInterface::askText(const QString &prompt, const QString &caption,
                                                      const QString &, bool)
{
    QMutexLocker lock(&FLock);
    FRecords.append({Kind::Prompt, prompt, caption, Icon::None, {}});
    if (FAnswers.isEmpty() || FAnswers.head().typeId() == QMetaType::Int)
        return std::nullopt;
    const QVariant v = FAnswers.dequeue();
    // Only pushCancelText() queues an invalid QVariant. An empty string from pushText() is valid
    // and comes back as entered text.
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::unique_ptr<Progress> ScriptedUserInterface::beginProgress(const QString &text, const QString &caption,
                                                               qint64, qint64, bool cancellable)
{
    record({Kind::ProgressStart, text, caption, Icon::None, {}});
    return std::make_unique<ScriptedProgress>(*this, cancellable);
}

void ScriptedUserInterface::setBusy(bool busy)
{
    QMutexLocker lock(&FLock);
    // A plain count: on, on, off leaves 1.
    FBusy += busy ? 1 : -1;
    FRecords.append({Kind::Busy, busy ? QStringLiteral("on") : QStringLiteral("off"), {}, Icon::None, {}});
}

} // namespace zv::ui
