#pragma once

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QPoint;
class QWidget;
class TZvHTMLViewer;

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
    // "Nowa wiadomość na ten adres": the link's text and its "mailto:" address.
    std::function<void(const QString &name, const QString &url)> NewMessageTo;
    std::function<void(const QString &addressText)> AddToAddressBook;
    std::function<void(const QString &image)> SaveImage;
    // The items every menu ends with; a null entry is a separator.
    QList<QAction *> Tail;
    QMenu *Encoding = nullptr;
};

// Fills `menu` as pmImage (a picture, when it may be saved), pmEMail (a
// "mailto:" link), pmURL (another link) or pmBody, named so.
void FillBodyMenu(QMenu &menu, const TBodyClick &click, const TBodyMenuCommands &commands);

// What is under `pos` (viewport coordinates) of the internal viewer: the
// link's address and its whole text, else the word there, and the source
// of a picture (resolved against the page).
TBodyClick BodyClickAt(const TZvHTMLViewer &viewer, const QPoint &pos);

// The "Zapisz obraz jako..." dialog: the chosen file, empty when cancelled.
// Tests replace it.
std::function<QString(QWidget *owner, const QString &proposedName)> &ChooseImageFile();
