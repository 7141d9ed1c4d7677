/*
 * Connects the news and weather pages to the settings dialog. Each entry names the dialog page it
 * serves and holds a factory; the object it makes puts the real page in place of the dialog's and
 * passes loading and saving on to it. The program folder is remembered at construction because
 * Load receives only the settings.
 */
#include "infocentre/ui/infocentre_options_pages.h"

#include "infocentre/ui/channel_edit_dlg.h"
#include "infocentre/ui/infocentre_pages.h"

#include <QLineEdit>

namespace {

// The channel editor: name and address go in and come back; true when the
// user accepted them.
bool EditChannel(QWidget *owner, QString &name, QString &url)
{
    TInfoCenterEditDlg editor(owner);
    editor.InfoCenterName->setText(name);
    editor.InfoCenterURL->setText(url);
    // After a cancel the caller's strings are unchanged, as they are written only below.
    if (editor.exec() != QDialog::Accepted)
        return false;
    name = editor.InfoCenterName->text();
    url = editor.InfoCenterURL->text();
    return true;
}

class TNewsChannelOptions : public TZvOptionsPages
{
public:
    TNewsChannelOptions(const TZvOptionsPageContext &context, const QString &feedIconFolder)
        : FProgramFolder(context.ProgramFolder)
    {
        QWidget *page = context.Pages.value(0);
        FPage = new TNewsChannelsPage(page);
        ReplaceOptionsPage(page, FPage);
        // The folder must be set before Load, which creates the icon store from it. An empty one
        // leaves the default chosen by the page.
        if (!feedIconFolder.isEmpty())
            FPage->FeedIconFolder = feedIconFolder;
        FPage->EditChannel = EditChannel;
        // The callback is copied into the lambda, since the context is only a reference and may be
        // gone when the link is clicked.
        FPage->ShowReaderSettings = [show = context.ShowPage] { show(QStringLiteral("Summary")); };
    }
    void Load(const TZvSettings &settings) override { FPage->Load(settings, FProgramFolder); }
    void Save(TZvSettings &settings) override { FPage->Store(settings); }

private:
    TNewsChannelsPage *FPage = nullptr;
    QString FProgramFolder;
};

class TWeatherOptions : public TZvOptionsPages
{
public:
    explicit TWeatherOptions(const TZvOptionsPageContext &context) : FProgramFolder(context.ProgramFolder)
    {
        QWidget *page = context.Pages.value(0);
        FPage = new TWeatherPage(page);
        ReplaceOptionsPage(page, FPage);
        // Disabling stops user input only; Load and Save still run, so the stations are written
        // back.
        FPage->setEnabled(false);
    }
    void Load(const TZvSettings &settings) override { FPage->Load(settings, FProgramFolder); }
    void Save(TZvSettings &settings) override { FPage->Store(settings); }

private:
    TWeatherPage *FPage = nullptr;
    QString FProgramFolder;
};

} // namespace

TZvOptionsPagesEntry NewsChannelOptionsPages(const QString &feedIconFolder)
{
    TZvOptionsPagesEntry entry;
    entry.PageNames = {QStringLiteral("InfoSummary")};
    entry.Factory =
        [feedIconFolder](const TZvOptionsPageContext &context) -> std::unique_ptr<TZvOptionsPages> {
        return std::make_unique<TNewsChannelOptions>(context, feedIconFolder);
    };
    return entry;
}

TZvOptionsPagesEntry WeatherOptionsPages()
{
    TZvOptionsPagesEntry entry;
    entry.PageNames = {QStringLiteral("WeatherSummary")};
    entry.Factory = [](const TZvOptionsPageContext &context) -> std::unique_ptr<TZvOptionsPages> {
        return std::make_unique<TWeatherOptions>(context);
    };
    return entry;
}
