#pragma once

#include "ui_insert_skype_dlg.h"

#include <QDialog>

// Asks for a voice-call name or number and which buttons go with its link.
class TInsertSkypeDlg : public QDialog, public Ui::TInsertSkypeDlg
{
public:
    explicit TInsertSkypeDlg(QWidget *parent = nullptr);

    // The description, the call link and the chosen buttons as HTML. The
    // button pictures are the program's own files in `pictureFolder`, so a
    // signed mail never makes its reader fetch them from a remote server.
    QString LinkHtml(const QString &pictureFolder) const;
};
