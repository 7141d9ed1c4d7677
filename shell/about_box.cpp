/*
 * Fills and runs the information window. The constructor loads the logo and installs the default
 * link opener, showEvent writes the version and home address, and eventFilter turns a click on
 * that address into a call of OpenURL.
 */
#include "shell/about_box.h"

#include "foundation/program_ini.h"
#include "foundation/program_launch.h"
#include "shell/logging.h"
#include "ui_about_box.h"

#include <QMouseEvent>
#include <QPixmap>

const QString TAboutBox::ProductName = QStringLiteral("Zarvo Tessarium");
const QString TAboutBox::ProductVersion = QStringLiteral("3.20.0");

TAboutBox::TAboutBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui(std::make_unique<Ui::TAboutBox>())
{
    ui->setupUi(this);
    setFixedSize(size()); // a dialog border: not resizable
    OpenURL = [](const QString &url) {
        const int result = ShellOpen(url);
        // A result of 32 or less means failure, the convention of the Windows ShellExecute call.
        if (result <= 32)
            qCWarning(zvLogShell) << "cannot open the home page" << url << "result" << result;
    };
    // A picture that cannot be read leaves the logo empty.
    QPixmap logo;
    if (logo.load(GetProgramFolder() + QStringLiteral("Images/zarvo_tessarium_about.png")))
        ui->Logo->setPixmap(logo);
    ui->HomeAddress->installEventFilter(this);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent *event)
{
    // Both texts are set on each show, before the base class handles the event.
    ui->Version->setText(ProductName + QStringLiteral(" ver. ") + ProductVersion);
    ui->HomeAddress->setText(ReadProgramIniString(QStringLiteral("Service"), QStringLiteral("Home")));
    QDialog::showEvent(event);
}

bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->HomeAddress && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Without an address there is nothing to open.
        if (!ui->HomeAddress->text().isEmpty() && OpenURL)
            OpenURL(ui->HomeAddress->text());
        // The click counts as handled even when no address is set.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
