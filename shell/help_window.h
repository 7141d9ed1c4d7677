#pragma once

#include <QString>
#include <QWidget>

class TZvHTMLViewer;

namespace zv::shell {

// The program's help: short Polish pages, one per topic number, in the
// program folder's "Help" folder ("Help/<topic>.html"), shown in the
// program's own HTML viewer. Links between the pages stay in the window.
class THelpWindow : public QWidget
{
    Q_OBJECT
public:
    explicit THelpWindow(QWidget *owner);
    void ShowPage(const QString &fileName);
    TZvHTMLViewer *Viewer() const { return FViewer; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void UpdateTitle();
    TZvHTMLViewer *FViewer;
};

// The page of a topic, empty when there is none: "Help/<topic>.html", or the
// page "Help/topics.ini" names for a topic that shares another's, or for the
// window (by object name) asking. Topic 0 (a window without a topic of its
// own) is the contents page.
QString HelpPageFile(int topic, const QString &window = QString());
// Shows the topic's page in the owner's help window (made on first use, a
// window in front of the owner), or tells the user that the topic has no page.
void ShowHelp(int topic, QWidget *owner);
// Places a window over its owner, whole on the owner's screen.
void FitOnScreen(QWidget &window, const QWidget *owner);

} // namespace zv::shell
