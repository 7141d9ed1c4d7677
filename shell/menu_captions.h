#pragma once

#include <QAction>
#include <QString>

// Menu items whose captions are names (identities, accounts, character
// sets): no accelerator letters of their own.
inline QString LiteralMenuCaption(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The name such an item stands for, whatever escaping its caption needed.
inline QString MenuItemName(const QAction *item) { return item->data().toString(); }
