#pragma once

class QCoreApplication;
class QFileDialog;

// Qt's own file dialogs with the program's (Polish) formats: Qt's file model
// formats sizes and dates with the system's locale, which is English or "C"
// where the program runs under such a language.
namespace zv::ui {

// Gives the dialog a view of its file model in the default locale's formats
// (once; a dialog that already has a proxy model keeps it).
void UseDefaultLocaleFormats(QFileDialog &dialog);
// Installed once on the application: every Qt file dialog gets the formats
// above before it shows.
void KeepFileDialogsInDefaultLocale(QCoreApplication &app);

} // namespace zv::ui
