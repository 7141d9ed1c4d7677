#pragma once

#include <QIcon>
#include <QWidget>

#include <functional>

class QToolButton;
class QVBoxLayout;

// The section bar at the left of the main window: one large button per
// visible section, in the order of the section list.
class TZvSectionBar : public QWidget
{
    Q_OBJECT
public:
    explicit TZvSectionBar(QWidget *parent = nullptr);

    void Clear();
    // Adds a button; `objectName` lets tests and the check mark find it.
    QToolButton *AddButton(const QString &objectName, const QString &caption, const QIcon &icon,
                           std::function<void()> onClick);
    int ButtonCount() const;
    QToolButton *Button(int index) const;
    // Marks the button of the section in front.
    void SetCurrent(const QString &objectName);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Large or small buttons, as many as the bar's height holds.
    void FitButtons();

    QVBoxLayout *FLayout;
};
