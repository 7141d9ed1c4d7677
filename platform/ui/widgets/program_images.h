#pragma once

#include <QString>

class QWidget;

// Where the small windows find the pictures of the program folder's "Images"
// folder. The shell sets the program folder at start-up; until then it is the
// executable's folder.
namespace zv::ui {

QString ProgramImagesFolder();
void SetProgramFolderForImages(const QString &programFolder);
// Program folder + "Images/" + name.
QString ProgramImage(const QString &name);

// The owner a dialog gets: `candidate` while it is visible, else none, so the
// dialog has a taskbar button of its own (start-up, tray).
QWidget *VisibleOwner(QWidget *candidate);

} // namespace zv::ui
