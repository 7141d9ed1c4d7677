#pragma once

#include <QDialog>

// Base of the styled dialogs (the find dialog, the About box). Before the
// dialog first shows, every TZvComboBox it holds, at any depth, gets a black
// border: by then the derived class has built its controls (setupUi runs in
// the derived constructor, after this one).
class TZvForm : public QDialog
{
    Q_OBJECT
public:
    explicit TZvForm(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // The styling above; runs once by itself, callable again for controls
    // added later.
    void StyleControls();

protected:
    bool event(QEvent *event) override;

private:
    bool FStyled = false;
};
