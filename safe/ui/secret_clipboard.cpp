#include "safe/ui/secret_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

int SecretClipboardClearAfterMs = 30000;

namespace {

// Counts the clipboard's changes, so that the clearing knows whether the
// password is still what it holds without keeping a copy of it.
quint64 &changeCount()
{
    static quint64 count = 0;
    static const bool connected = [] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, [] { ++count; });
        return true;
    }();
    Q_UNUSED(connected);
    return count;
}

} // namespace

void SetSecretClipboardText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    changeCount();
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
    const quint64 mine = changeCount();
    QTimer::singleShot(SecretClipboardClearAfterMs, clipboard, [clipboard, mine] {
        if (changeCount() == mine)
            clipboard->clear();
    });
}

void SetClipboardText(const QString &text) { QGuiApplication::clipboard()->setText(text); }
