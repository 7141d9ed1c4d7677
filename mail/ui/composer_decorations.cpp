// The decorations of the composer's HTML body: background picture, colour and
// sound, stationery, the emoticon bar and special characters.
#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "mail/core/outgoing_message.h"
#include "mail/ui/insert_character_dialog.h"
#include "mail/ui/msg_edit_form.h"
#include "services/html/html_edit.h"
#include "services/mime/html_helpers.h"

#include <QAction>
#include <QActionGroup>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kPanelWidth = 84;

// One picture of the emoticon bar: the last frame at rest, animated while
// the mouse is over it.
class EmoticonCell : public QLabel
{
public:
    EmoticonCell(const QString &file, const QString &hint, QWidget *parent) : QLabel(parent), FMovie(file)
    {
        setObjectName(QStringLiteral("EmoticonCell"));
        setAlignment(Qt::AlignCenter);
        setStyleSheet(QStringLiteral("background: white;"));
        setCursor(Qt::PointingHandCursor);
        if (!hint.isEmpty())
            setToolTip(hint);
        FHint = hint;
        if (FMovie.isValid()) {
            FMovie.jumpToFrame(qMax(0, FMovie.frameCount() - 1));
            setPixmap(FMovie.currentPixmap());
        }
        resize(pictureSize());
    }
    QSize pictureSize() const
    {
        const QPixmap p = FMovie.currentPixmap();
        return p.isNull() ? QSize(16, 16) : p.size();
    }
    std::function<void(const QString &)> OnClick;

protected:
    void enterEvent(QEnterEvent *) override
    {
        if (FMovie.frameCount() > 1) {
            setMovie(&FMovie);
            FMovie.start();
        }
    }
    void leaveEvent(QEvent *) override
    {
        FMovie.stop();
        FMovie.jumpToFrame(qMax(0, FMovie.frameCount() - 1));
        setPixmap(FMovie.currentPixmap());
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (OnClick)
            OnClick(FHint);
    }

private:
    QMovie FMovie;
    QString FHint;
};

} // namespace

QString TMsgEditForm::programSubfolder(const QString &name) const
{
    const QString program = FDocDM.Settings ? FDocDM.Settings->ProgramFolder() : QString();
    if (program.isEmpty())
        return QString();
    return QDir(program).filePath(name) + u'/';
}

void TMsgEditForm::buildDecorationActions()
{
    auto make = [this](QAction *&action, const char *name, const QString &text, const QString &hint) {
        action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(hint);
        return action;
    };
    make(BackgroundImage, "BackgroundImage", QStringLiteral("Obraz..."), QStringLiteral("Obraz..."));
    make(BackgroundColor, "BackgroundColor", QStringLiteral("Kolor..."), QStringLiteral("Kolor..."));
    make(BackgroundSound, "BackgroundSound", QStringLiteral("Dźwięk..."), QStringLiteral("Dźwięk..."));
    make(StationeryAction, "Stationery", QStringLiteral("Papeteria"), QStringLiteral("Papeteria"));
    make(EmoticonsAction, "Emoticons", QStringLiteral("Emotikony"), QStringLiteral("Emotikony"))
        ->setCheckable(true);
    make(InsertCharacter, "InsertCharacter", QStringLiteral("Znaki i symbole..."),
         QStringLiteral("Znaki i symbole..."));
    pmStationery = new QMenu(this);
    pmStationery->setObjectName(QStringLiteral("pmStationery"));
    StationeryAction->setMenu(pmStationery);
    pmEmoticons = new QMenu(this);
    pmEmoticons->setObjectName(QStringLiteral("pmEmoticons"));
    EmoticonsAction->setMenu(pmEmoticons);

    connect(BackgroundImage, &QAction::triggered, this, [this] {
        const QString preset = FDocDM.Settings ? FDocDM.Settings->DefaultStationery : QString();
        const QString start =
            QFileInfo::exists(preset) ? preset : programSubfolder(QStringLiteral("Stationery"));
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Obraz tła"), start);
        if (!file.isEmpty())
            SetBodyBackground(file);
    });
    connect(StationeryAction, &QAction::triggered, BackgroundImage, &QAction::trigger);
    connect(BackgroundColor, &QAction::triggered, this, [this] {
        const QColor color = QColorDialog::getColor(Qt::white, this);
        if (color.isValid())
            SetBackgroundColor(color);
    });
    connect(BackgroundSound, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Podkład dźwiękowy"),
                                                          QString(), QStringLiteral("*.wav"));
        if (!file.isEmpty())
            SetBackgroundSound(file);
    });
    connect(EmoticonsAction, &QAction::triggered, this, [this](bool on) {
        if (on)
            ShowEmoticonPanel();
        FEmoticonBar->setVisible(on && IsHtml());
    });
    connect(InsertCharacter, &QAction::triggered, this, [this] {
        TInsertCharacterDlg dlg(this);
        if (dlg.exec() == QDialog::Accepted)
            InsertCharacterText(dlg.Character());
    });
    // Its own update: only while the body is HTML.
    InsertCharacter->setEnabled(false);
    connect(ContentHTML, &QAction::toggled, InsertCharacter, &QAction::setEnabled);
}

void TMsgEditForm::buildEmoticonBar(QWidget *parent)
{
    FEmoticonBar = new QWidget(parent);
    FEmoticonBar->setObjectName(QStringLiteral("EmoticonCoolBar"));
    FEmoticonBar->setFixedWidth(kPanelWidth + 4 + 16);
    auto *layout = new QVBoxLayout(FEmoticonBar);
    layout->setContentsMargins(2, 0, 0, 0);
    FEmoticonScroll = new QScrollArea(FEmoticonBar);
    FEmoticonScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FEmoticonScroll->setWidgetResizable(false);
    FEmoticonScroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    FEmoticonPanel = new QWidget;
    FEmoticonPanel->setObjectName(QStringLiteral("EmoticonPanel"));
    FEmoticonPanel->setFixedWidth(kPanelWidth);
    FEmoticonPanel->setAutoFillBackground(true);
    QPalette p = FEmoticonPanel->palette();
    p.setColor(QPalette::Window, Qt::white);
    FEmoticonPanel->setPalette(p);
    FEmoticonScroll->setWidget(FEmoticonPanel);
    layout->addWidget(FEmoticonScroll);
    FEmoticonBar->hide();
}

void TMsgEditForm::setBodyTagAttribute(const QString &tag, const QString &name, const QString &value)
{
    QString html = HtmlEditor()->GetHtml();
    QStringList attributes;
    SplitTagAttributes(FindTagText(tag, html), QStringLiteral(" "), attributes);
    if (!attributes.isEmpty())
        attributes.removeFirst(); // the tag's name
    SetAttributeInList(attributes, name, value);
    SetTagAttributes(tag, attributes.join(QStringLiteral("\r\n")), html);
    HtmlEditor()->SetHtml(html);
}

void TMsgEditForm::SetBodyBackground(const QString &fileName)
{
    const bool exists = !fileName.isEmpty() && QFileInfo(fileName).isFile();
    if (exists)
        HtmlEditor()->AddAllowedFolder(QFileInfo(fileName).absolutePath() + u'/');
    setBodyTagAttribute(QStringLiteral("BODY"), QStringLiteral("BACKGROUND"),
                        exists ? QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString()
                               : QString());
}

void TMsgEditForm::SetBackgroundColor(const QColor &color)
{
    const TZvColor value = color.red() | (color.green() << 8) | (color.blue() << 16);
    setBodyTagAttribute(QStringLiteral("BODY"), QStringLiteral("BGCOLOR"), ColorToHtmlColor(value));
}

void TMsgEditForm::SetBackgroundSound(const QString &fileName)
{
    HtmlEditor()->AddAllowedFolder(QFileInfo(fileName).absolutePath() + u'/');
    setBodyTagAttribute(QStringLiteral("BGSOUND"), QStringLiteral("SRC"),
                        QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString());
}

void TMsgEditForm::FillStationeryMenu()
{
    pmStationery->clear();
    QAction *none = pmStationery->addAction(QStringLiteral("Brak"));
    none->setObjectName(QStringLiteral("StationeryNone"));
    connect(none, &QAction::triggered, this, [this] {
        SetBodyBackground(QString());
        FModified = true;
    });
    pmStationery->addSeparator();
    const QString folder = programSubfolder(QStringLiteral("Stationery"));
    if (folder.isEmpty())
        return;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : entries) {
        QAction *item = pmStationery->addAction(name);
        connect(item, &QAction::triggered, this, [this, folder, name] {
            SetBodyBackground(folder + name);
            FModified = true;
        });
    }
}

void TMsgEditForm::FillEmoticonSetsMenu()
{
    pmEmoticons->clear();
    const QString folder = programSubfolder(QStringLiteral("Emoticons"));
    if (folder.isEmpty())
        return;
    auto *group = new QActionGroup(pmEmoticons);
    for (const QString &name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!QFileInfo::exists(folder + name + QStringLiteral("/Description.txt")))
            continue;
        QAction *item = pmEmoticons->addAction(name);
        item->setCheckable(true);
        item->setActionGroup(group);
        item->setChecked(name == QLatin1String("Statyczne1"));
        connect(item, &QAction::triggered, this, [this] {
            if (EmoticonsAction->isChecked())
                ShowEmoticonPanel();
        });
    }
}

QString TMsgEditForm::EmoticonSetFolder() const
{
    for (QAction *a : pmEmoticons->actions())
        if (a->isChecked())
            return programSubfolder(QStringLiteral("Emoticons")) + a->text() + u'/';
    return QString();
}

void TMsgEditForm::ShowEmoticonPanel()
{
    qDeleteAll(FEmoticonPanel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    const QString folder = EmoticonSetFolder();
    FEmoticons.Clear();
    if (!folder.isEmpty())
        FEmoticons.LoadFromFile(folder + QStringLiteral("Description.txt"));
    std::vector<EmoticonCell *> cells;
    std::vector<QSize> sizes;
    for (const TEmoticon &e : FEmoticons.Items()) {
        auto *cell = new EmoticonCell(folder + e.Picture, e.Texts.value(0), FEmoticonPanel);
        cell->OnClick = [this](const QString &hint) { EmoticonClick(hint); };
        cells.push_back(cell);
        sizes.push_back(cell->pictureSize());
    }
    const std::vector<QPoint> places = LayoutEmoticonCells(sizes, kPanelWidth);
    int height = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i]->setGeometry(QRect(places[i], sizes[i]));
        cells[i]->show();
        height = qMax(height, places[i].y() + sizes[i].height());
    }
    FEmoticonPanel->setFixedHeight(qMax(height, 1));
    if (!folder.isEmpty())
        HtmlEditor()->AddAllowedFolder(folder);
}

void TMsgEditForm::EmoticonClick(const QString &hint)
{
    const QString folder = EmoticonSetFolder();
    const TEmoticon *e = FEmoticons.FindByFirstText(hint, folder);
    if (!e)
        return;
    const QString url = QUrl::fromLocalFile(QFileInfo(folder + e->Picture).absoluteFilePath()).toString();
    HtmlEditor()->AddAllowedFolder(folder);
    HtmlEditor()->PasteHtml(QStringLiteral("<IMG src=\"") + url + QStringLiteral("\" alt=\"") +
                            EncodeHtmlEntities(e->Texts.first()) + QStringLiteral("\" align=absMiddle>"));
    FModified = true;
}

void TMsgEditForm::InsertCharacterText(const QString &character)
{
    if (!IsHtml() || character.isEmpty())
        return;
    HtmlEditor()->PasteHtml(character);
}

void TMsgEditForm::replaceEmoticons(QString &html, const QString &fromAddress)
{
    // Read again: the file may have changed since the panel was built.
    const QString folder = EmoticonSetFolder();
    FEmoticons.Clear();
    if (folder.isEmpty())
        return;
    FEmoticons.LoadFromFile(folder + QStringLiteral("Description.txt"));
    const QString work = FMessage->WorkFolder();
    html = ReplaceEmoticonsInHtml(html, FEmoticons, folder, [this, &work, &fromAddress](const QString &path) {
        const int n = static_cast<int>(FRelatedParts.size()) + 1;
        const QString name = QStringLiteral("emoticon%1_").arg(n) + QFileInfo(path).fileName().toLower();
        QFile::remove(work + name);
        QFile::copy(path, work + name);
        const QString id = TOutgoingMessage::MakeUniqueId(fromAddress, n);
        FRelatedParts.push_back({TOutgoingMessage::InlineContentType(name), id, name});
        return id;
    });
}
