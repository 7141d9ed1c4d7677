#pragma once

#include <QIcon>
#include <QString>

class QAction;
class QWidget;

// Pictures of tool-bar buttons. They come from the icon theme the build
// copies into the program folder ("Icons/Tango", from Debian's Tango theme),
// whatever the desktop uses, and are named in one table by the action's
// object name, so a command has the same picture in every window.
namespace zv::ui {

// Makes the program folder's icon theme the one QIcon::fromTheme reads.
void UseProgramIconTheme(const QString &programFolder);

// The picture of the command named `actionName`; null when the table has none.
QIcon ToolBarPicture(const QString &actionName);

// Gives `action` its picture when it has none: the table's, else its short
// glyph face (a "B" or "»" of a format bar) drawn as a picture.
void GiveToolBarPicture(QAction &action);

// The same for every action on the tool bars inside `window`.
void GiveToolBarPictures(QWidget &window);

} // namespace zv::ui
