#include "shell/help_window.h"

#include "foundation/program_ini.h"
#include "platform/ui/user_interface.h"
#include "services/html/html_viewer.h"
#include "shell/logging.h"

#include <QFileInfo>
#include <QVBoxLayout>

namespace zv::shell {
namespace {

constexpr int kContentsTopic = 1;

} // namespace

THelpWindow::THelpWindow(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    resize(640, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FViewer = new TZvHTMLViewer(this);
    FViewer->setObjectName(QStringLiteral("HelpViewer"));
    layout->addWidget(FViewer);
    UpdateTitle();
    // The page's own title names the window, also after a link was followed.
    connect(FViewer, &QTextEdit::textChanged, this, &THelpWindow::UpdateTitle);
}

void THelpWindow::ShowPage(const QString &fileName)
{
    FViewer->LoadFromFile(fileName);
    UpdateTitle();
}

void THelpWindow::UpdateTitle()
{
    const QString title = FViewer->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Pomoc - Zarvo Tessarium")
                                   : title + QStringLiteral(" - Pomoc"));
}

QString HelpPageFile(int topic)
{
    const int page = topic == 0 ? kContentsTopic : topic;
    const QString file = GetProgramFolder() + QStringLiteral("Help/%1.html").arg(page);
    return QFileInfo::exists(file) ? file : QString();
}

void ShowHelp(int topic, QWidget *owner)
{
    const QString file = HelpPageFile(topic);
    if (file.isEmpty()) {
        qCWarning(zvLogShell) << "no help page for topic" << topic;
        zv::ui::messageBox(
            QStringLiteral("Pomoc dla tego okna nie jest dostępna (temat %1).\n"
                           "Spis treści pomocy otworzysz klawiszem F1 w oknie głównym programu.")
                .arg(topic),
            zv::ui::Icon::Information);
        return;
    }
    THelpWindow *window =
        owner ? owner->findChild<THelpWindow *>(QStringLiteral("HelpWindow"), Qt::FindDirectChildrenOnly)
              : nullptr;
    if (!window)
        window = new THelpWindow(owner);
    window->ShowPage(file);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace zv::shell
