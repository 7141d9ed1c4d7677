#include "platform/ui/widgets/help.h"

#include "platform/ui/widgets/logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QVariant>
#include <QWidget>

namespace zv::ui {
namespace {

constexpr char kTopicProperty[] = "zvHelpTopic";

std::function<void(int)> &handler()
{
    static std::function<void(int)> h;
    return h;
}

bool isHelpKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_F1 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The window's own "Pomoc" button, by the names the dialogs give it.
QAbstractButton *helpButton(QWidget *window)
{
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        static const QStringList names = {QStringLiteral("HelpBtn"), QStringLiteral("PomocBtn"),
                                          QStringLiteral("Pomoc"), QStringLiteral("Pomoc2Btn")};
        if (names.contains(b->objectName()) && b->isVisibleTo(window) && b->isEnabled())
            return b;
    }
    return nullptr;
}

// One F1 for the whole program: the sections' views, the dialogs and the
// editors share one main window or sit in one, so a shortcut per window
// would be ambiguous there and missing elsewhere.
class HelpKey : public QObject
{
public:
    using QObject::QObject;
    // Every object's events pass here, those of the browser engine too, whose
    // classes carry no type information: the sanitizer's type check would
    // take them for broken objects.
    __attribute__((no_sanitize("vptr"))) bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType() || !isHelpKey(event))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Taken as a key press, which comes next, not as a shortcut.
            event->accept();
            return true;
        }
        // The key press goes to the focused widget.
        ShowHelpFor(static_cast<QWidget *>(watched));
        return true;
    }
};

} // namespace

void ShowHelpTopic(int topic)
{
    if (handler())
        handler()(topic);
    else
        qCDebug(zvLogWidgets) << "No help handler installed for topic" << topic;
}

std::function<void(int)> SetHelpHandler(std::function<void(int)> h)
{
    std::function<void(int)> previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

void SetHelpTopic(QWidget *widget, int topic) { widget->setProperty(kTopicProperty, topic); }

int HelpTopic(const QWidget *widget) { return widget->property(kTopicProperty).toInt(); }

void ShowHelpFor(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant topic = w->property(kTopicProperty);
        if (topic.isValid())
            return ShowHelpTopic(topic.toInt());
    }
    if (QAbstractButton *button = widget ? helpButton(widget->window()) : nullptr)
        return button->click();
    ShowHelpTopic(0);
}

void InstallHelpKey()
{
    QCoreApplication *app = QCoreApplication::instance();
    const QString name = QStringLiteral("zvHelpKey");
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *key = new HelpKey(app);
    key->setObjectName(name);
    app->installEventFilter(key);
}

} // namespace zv::ui
