#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;

// What was right-clicked in a message body: a link, the text there and a
// picture's address.
struct TBodyClick
{
    QString URL, Text, Image;
};

// The commands of the body's pop-up menus that the preview and the viewer
// window do each their own way; unset ones leave their item out.
struct TBodyMenuCommands
{
    std::function<void(const QString &url)> OpenURL;
    std::function<void(const QString &address)> NewMessageTo;
    std::function<void(const QString &addressText)> AddToAddressBook;
    std::function<void(const QString &image)> SaveImage;
    // The items every menu ends with; a null entry is a separator.
    QList<QAction *> Tail;
    QMenu *Encoding = nullptr;
};

// Fills `menu` as pmImage (a picture, when it may be saved), pmEMail (a
// "mailto:" link), pmURL (another link) or pmBody, named so.
void FillBodyMenu(QMenu &menu, const TBodyClick &click, const TBodyMenuCommands &commands);
