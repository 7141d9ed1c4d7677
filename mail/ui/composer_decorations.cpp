/*
 * Changes the look of the message body and inserts ready-made pieces into it. Background picture,
 * colour and sound go through setBodyTagAttribute, which rewrites one tag in the editor's HTML,
 * while emoticons, characters and signatures are inserted at the caret. The current emoticon set
 * is known only from the checked entry of pmEmoticons, so FillEmoticonSetsMenu has to run before
 * ShowEmoticonPanel can show pictures. The panel, its clicks and ReplaceEmoticons share the list
 * FEmoticons, which is read from the set's Description.txt. UpdateForMode has to follow a switch
 * between HTML and plain text.
 */
#include "mail/ui/composer_decorations.h"

#include "datastore/doc_dm.h"
#include "foundation/settings.h"
#include "mail/core/composer_queries.h"
#include "mail/core/outgoing_message.h"
#include "mail/ui/composer_hooks.h"
#include "mail/ui/composer_window.h"
#include "mail/ui/insert_character_dialog.h"
#include "platform/db/database.h"
#include "services/html/html_edit.h"
#include "services/mime/html_helpers.h"
#include "services/mime/msg_body.h"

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
#include <QPlainTextEdit>
#include <QUrl>

namespace {

// The panel's width in the form file (msg_edit_form.ui), where the bar around it
// is 20 pixels wider.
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
        // The hint is both the tooltip and the key that a click hands back, by which EmoticonClick
        // finds the picture.
        FHint = hint;
        if (FMovie.isValid()) {
            // Frames count from 0, so a movie of 12 frames rests on frame 11. frameCount is 0 when
            // the format cannot tell, and qMax then keeps the index at 0.
            FMovie.jumpToFrame(qMax(0, FMovie.frameCount() - 1));
            setPixmap(FMovie.currentPixmap());
        }
        resize(pictureSize());
    }
    QSize pictureSize() const
    {
        const QPixmap p = FMovie.currentPixmap();
        // A picture that could not be read still gets a cell of 16 by 16, so the layout receives
        // no empty size.
        return p.isNull() ? QSize(16, 16) : p.size();
    }
    std::function<void(const QString &)> OnClick;

protected:
    void enterEvent(QEnterEvent *) override
    {
        // Still pictures, and those whose frame count is unknown, keep their pixmap and are not
        // started.
        if (FMovie.frameCount() > 1) {
            setMovie(&FMovie);
            FMovie.start();
        }
    }
    void leaveEvent(QEvent *) override
    {
        FMovie.stop();
        // Stopping leaves the movie on whichever frame it had reached, so it is moved back to the
        // resting frame. Setting the pixmap then detaches the movie from the label.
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

TComposerDecorations::TComposerDecorations(TComposerWindow &form, TDocDM &docDM, QWidget *emoticonBar,
                                           QWidget *emoticonPanel)
    : QObject(&form.Window()), FForm(form), FDocDM(docDM), FEmoticonBar(emoticonBar),
      FEmoticonPanel(emoticonPanel)
{
    // The widget hands out its palette as constant, so a copy is changed and set back.
    QPalette p = FEmoticonPanel->palette();
    p.setColor(QPalette::Window, Qt::white);
    FEmoticonPanel->setPalette(p);
    // Matches EmoticonsAction, which starts unchecked.
    FEmoticonBar->hide();
    buildActions();
}

QString TComposerDecorations::programSubfolder(const QString &name) const
{
    // An empty result tells the callers that there is no program folder. Otherwise the closing
    // slash lets them append names directly: "/opt/p" and "Stationery" give "/opt/p/Stationery/".
    const QString program = FDocDM.Settings ? FDocDM.Settings->ProgramFolder() : QString();
    if (program.isEmpty())
        return QString();
    return QDir(program).filePath(name) + u'/';
}

void TComposerDecorations::buildActions()
{
    // Stores the new action through the reference to the member pointer and also returns it, so
    // that a call can be continued, as with setCheckable for the emoticons. The window is the
    // parent and deletes the action.
    auto make = [this](QAction *&action, const char *name, const QString &text, const QString &hint) {
        action = new QAction(text, &FForm.Window());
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
    pmStationery = new QMenu(&FForm.Window());
    pmStationery->setObjectName(QStringLiteral("pmStationery"));
    StationeryAction->setMenu(pmStationery);
    pmEmoticons = new QMenu(&FForm.Window());
    pmEmoticons->setObjectName(QStringLiteral("pmEmoticons"));
    EmoticonsAction->setMenu(pmEmoticons);

    connect(BackgroundImage, &QAction::triggered, this, [this] {
        // The default stationery only decides where the dialog opens. An empty setting or a
        // missing file counts as not existing, and the dialog then starts in the stationery
        // folder.
        const QString preset = FDocDM.Settings ? FDocDM.Settings->DefaultStationery : QString();
        const QString start =
            QFileInfo::exists(preset) ? preset : programSubfolder(QStringLiteral("Stationery"));
        const QString file =
            QFileDialog::getOpenFileName(&FForm.Window(), QStringLiteral("Obraz tła"), start);
        if (!file.isEmpty())
            SetBodyBackground(file);
    });
    // Triggering the action itself, rather than an entry of its menu, opens the same picture
    // dialog.
    connect(StationeryAction, &QAction::triggered, BackgroundImage, &QAction::trigger);
    connect(BackgroundColor, &QAction::triggered, this, [this] {
        const QColor color = QColorDialog::getColor(Qt::white, &FForm.Window());
        // A cancelled dialog returns an invalid colour.
        if (color.isValid())
            SetBackgroundColor(color);
    });
    connect(BackgroundSound, &QAction::triggered, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            &FForm.Window(), QStringLiteral("Podkład dźwiękowy"), QString(), QStringLiteral("*.wav"));
        if (!file.isEmpty())
            SetBackgroundSound(file);
    });
    // The panel is filled before the bar appears. In plain text the bar stays hidden although the
    // action is checked, and UpdateForMode shows it later from that state. The signal is
    // triggered, so setting the check mark from code does not run this.
    connect(EmoticonsAction, &QAction::triggered, this, [this](bool on) {
        if (on)
            ShowEmoticonPanel();
        FEmoticonBar->setVisible(on && FForm.IsHtml());
    });
    connect(InsertCharacter, &QAction::triggered, this, [this] {
        TInsertCharacterDlg dlg(&FForm.Window());
        if (dlg.exec() == QDialog::Accepted)
            InsertCharacterText(dlg.Character());
    });
    make(InsertSignature, "InsertSignature", QStringLiteral("Podpis"), QStringLiteral("Wstaw podpis"));
    connect(InsertSignature, &QAction::triggered, this, [this] {
        QStringList lines;
        // The hook is optional; without it the list stays empty and nothing is inserted.
        if (ComposerHooks().LoadDefaultSignature)
            ComposerHooks().LoadDefaultSignature(FDocDM, lines);
        if (!lines.isEmpty())
            InsertSignatureText(lines.join(QStringLiteral("\r\n")));
    });
    SignatureMenu = new QMenu(QStringLiteral("Podpis"), &FForm.Window());
    SignatureMenu->setObjectName(QStringLiteral("SignatureMenu"));
    // Its own update: only while the body is HTML.
    InsertCharacter->setEnabled(false);
    // UpdateForMode leaves this action out, because it follows the toggled signal of the HTML
    // action directly.
    connect(FForm.ContentHtmlAction(), &QAction::toggled, InsertCharacter, &QAction::setEnabled);
}

// Takes the whole HTML out of the editor, changes one attribute of the given tag and puts
// everything back. The tag's existing attributes are read first and written back with the new one:
// from "BODY TEXT=red" the list keeps "TEXT=red", and BGCOLOR is then set in that list.
void TComposerDecorations::setBodyTagAttribute(const QString &tag, const QString &name, const QString &value)
{
    QString html = FForm.HtmlEditor()->GetHtml();
    QStringList attributes;
    SplitTagAttributes(FindTagText(tag, html), QStringLiteral(" "), attributes);
    // An empty list comes from a tag without text; removeFirst must not be called on it.
    if (!attributes.isEmpty())
        attributes.removeFirst(); // the tag's name
    SetAttributeInList(attributes, name, value);
    SetTagAttributes(tag, attributes.join(QStringLiteral("\r\n")), html);
    FForm.HtmlEditor()->SetHtml(html);
}

void TComposerDecorations::SetBodyBackground(const QString &fileName)
{
    // An empty name, a folder and a missing file are all treated as no picture, and the attribute
    // is then set to an empty value. That is how the "Brak" entry takes a background away.
    const bool exists = !fileName.isEmpty() && QFileInfo(fileName).isFile();
    // The editor is told of the folder before it receives HTML that points into it.
    if (exists)
        FForm.HtmlEditor()->AddAllowedFolder(QFileInfo(fileName).absolutePath() + u'/');
    setBodyTagAttribute(QStringLiteral("BODY"), QStringLiteral("BACKGROUND"),
                        exists ? QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString()
                               : QString());
}

void TComposerDecorations::SetBackgroundColor(const QColor &color)
{
    // Red goes into the lowest byte and blue into the third, the reverse of the usual RRGGBB
    // order. Red 255, green 128 and blue 0 give 255 + 128 * 256 = 33023, or 0x0080FF.
    const TZvColor value = color.red() | (color.green() << 8) | (color.blue() << 16);
    setBodyTagAttribute(QStringLiteral("BODY"), QStringLiteral("BGCOLOR"), ColorToHtmlColor(value));
}

void TComposerDecorations::SetBackgroundSound(const QString &fileName)
{
    // Here the file is not tested as in SetBodyBackground, so the caller has to pass a real name;
    // the action does so after a dialog that was not cancelled.
    FForm.HtmlEditor()->AddAllowedFolder(QFileInfo(fileName).absolutePath() + u'/');
    setBodyTagAttribute(QStringLiteral("BGSOUND"), QStringLiteral("SRC"),
                        QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString());
}

void TComposerDecorations::FillStationeryMenu()
{
    // Clearing deletes the entries the menu owns together with their connections, so the menu can
    // be filled again without doubled entries.
    pmStationery->clear();
    QAction *none = pmStationery->addAction(QStringLiteral("Brak"));
    none->setObjectName(QStringLiteral("StationeryNone"));
    connect(none, &QAction::triggered, this, [this] {
        SetBodyBackground(QString());
        FForm.SetModified(true);
    });
    pmStationery->addSeparator();
    const QString folder = programSubfolder(QStringLiteral("Stationery"));
    // Without a program folder the entry "Brak" is still offered.
    if (folder.isEmpty())
        return;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &name : entries) {
        QAction *item = pmStationery->addAction(name);
        // Folder and name are captured by value, since the entry is triggered long after the loop
        // has ended.
        connect(item, &QAction::triggered, this, [this, folder, name] {
            SetBodyBackground(folder + name);
            FForm.SetModified(true);
        });
    }
}

void TComposerDecorations::FillEmoticonSetsMenu()
{
    pmEmoticons->clear();
    const QString folder = programSubfolder(QStringLiteral("Emoticons"));
    if (folder.isEmpty())
        return;
    // An action group is exclusive by default, so at most one set is checked. EmoticonSetFolder
    // relies on this when it takes the first checked entry.
    auto *group = new QActionGroup(pmEmoticons);
    for (const QString &name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // A folder counts as a set only with its description file, which ShowEmoticonPanel and
        // ReplaceEmoticons load.
        if (!QFileInfo::exists(folder + name + QStringLiteral("/Description.txt")))
            continue;
        QAction *item = pmEmoticons->addAction(name);
        item->setCheckable(true);
        item->setActionGroup(group);
        // Each fill starts from this set again. If there is no folder of that name, no entry is
        // checked and EmoticonSetFolder returns an empty string.
        item->setChecked(name == QLatin1String("Statyczne1"));
        connect(item, &QAction::triggered, this, [this] {
            // While the bar is switched off nothing needs to be rebuilt, because switching it on
            // fills the panel anyway.
            if (EmoticonsAction->isChecked())
                ShowEmoticonPanel();
        });
    }
}

QString TComposerDecorations::EmoticonSetFolder() const
{
    // The entry's text is the folder's name, so the path is built from it: "Statyczne1" gives the
    // Emoticons folder followed by "Statyczne1/".
    for (QAction *a : pmEmoticons->actions())
        if (a->isChecked())
            return programSubfolder(QStringLiteral("Emoticons")) + a->text() + u'/';
    return QString();
}

void TComposerDecorations::ShowEmoticonPanel()
{
    // The old cells are deleted at once, not later, so this must not be called from a cell's own
    // click. Only direct children are listed, because deeper ones are deleted by their parents.
    qDeleteAll(FEmoticonPanel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    const QString folder = EmoticonSetFolder();
    // Cleared even when no set is chosen: the panel then ends up empty instead of offering the
    // former set.
    FEmoticons.Clear();
    if (!folder.isEmpty())
        FEmoticons.LoadFromFile(folder + QStringLiteral("Description.txt"));
    std::vector<EmoticonCell *> cells;
    std::vector<QSize> sizes;
    for (const TEmoticon &e : FEmoticons.Items()) {
        // An emoticon without texts gives an empty hint here, as value does not fail on a missing
        // index. The cell belongs to the panel.
        auto *cell = new EmoticonCell(folder + e.Picture, e.Texts.value(0), FEmoticonPanel);
        cell->OnClick = [this](const QString &hint) { EmoticonClick(hint); };
        cells.push_back(cell);
        // Cells, sizes and places are matched by index alone, so each cell must add exactly one
        // size.
        sizes.push_back(cell->pictureSize());
    }
    const std::vector<QPoint> places = LayoutEmoticonCells(sizes, kPanelWidth);
    int height = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i]->setGeometry(QRect(places[i], sizes[i]));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        cells[i]->show();
        // The lowest bottom edge decides the height: a cell at y = 40 that is 20 high makes it at
        // least 60, whatever the order of the cells.
        height = qMax(height, places[i].y() + sizes[i].height());
    }
    // An empty set leaves a panel one pixel high.
    FEmoticonPanel->setFixedHeight(qMax(height, 1));
    if (!folder.isEmpty())
        FForm.HtmlEditor()->AddAllowedFolder(folder);
}

void TComposerDecorations::EmoticonClick(const QString &hint)
{
    const QString folder = EmoticonSetFolder();
    // The hint is looked up in the current list, and one that is no longer there inserts nothing.
    const TEmoticon *e = FEmoticons.FindByFirstText(hint, folder);
    if (!e)
        return;
    const QString url = QUrl::fromLocalFile(QFileInfo(folder + e->Picture).absoluteFilePath()).toString();
    FForm.HtmlEditor()->AddAllowedFolder(folder);
    // The text stands inside a quoted attribute, so it is encoded first; an emoticon such as <3
    // would otherwise put a bare angle bracket into the tag.
    FForm.HtmlEditor()->PasteHtml(QStringLiteral("<IMG src=\"") + url + QStringLiteral("\" alt=\"") +
                                  EncodeHtmlEntities(e->Texts.first()) +
                                  QStringLiteral("\" align=absMiddle>"));
    FForm.SetModified(true);
}

void TComposerDecorations::InsertCharacterText(const QString &character)
{
    // The action is disabled in plain text, but the method can be called directly and so checks
    // the mode itself.
    if (!FForm.IsHtml() || character.isEmpty())
        return;
    FForm.HtmlEditor()->PasteHtml(character);
}

void TComposerDecorations::ReplaceEmoticons(QString &html, const QString &fromAddress,
                                            std::vector<TOutgoingPart> &relatedParts)
{
    // Read again: the file may have changed since the panel was built.
    const QString folder = EmoticonSetFolder();
    FEmoticons.Clear();
    // Without a chosen set the HTML and the related parts stay as they were.
    if (folder.isEmpty())
        return;
    FEmoticons.LoadFromFile(folder + QStringLiteral("Description.txt"));
    const QString work = FForm.WorkFolder();
    // The callback receives a picture's path and returns the id for it, after copying the picture
    // into the work folder and recording it as a related part. The parts are held by reference, so
    // each call sees those added before it.
    html = ReplaceEmoticonsInHtml(
        html, FEmoticons, folder, [&relatedParts, &work, &fromAddress](const QString &path) {
            // The number follows from the parts already present: with two of them n is 3, and
            // "Smile.GIF" is stored as "emoticon3_smile.gif". It grows with each part, which keeps
            // equal file names from different calls apart.
            const int n = static_cast<int>(relatedParts.size()) + 1;
            const QString name = QStringLiteral("emoticon%1_").arg(n) + QFileInfo(path).fileName().toLower();
            // A file left from an earlier run would make the copy fail, since QFile::copy does not
            // overwrite.
            QFile::remove(work + name);
            QFile::copy(path, work + name);
            const QString id = TOutgoingMessage::MakeUniqueId(fromAddress, n);
            relatedParts.push_back({TOutgoingMessage::InlineContentType(name), id, name});
            return id;
        });
}

void TComposerDecorations::UpdateForMode(bool html)
{
    // Disabling an action leaves its check mark alone, and the visibility of the bar below depends
    // on that.
    for (QAction *a : {BackgroundImage, BackgroundColor, BackgroundSound, StationeryAction, EmoticonsAction})
        a->setEnabled(html);
    // The bar belongs to the HTML body; it comes back with the mode.
    FEmoticonBar->setVisible(html && EmoticonsAction->isChecked());
}

// ---------------------------------------------------------------------------
// Signatures

void TComposerDecorations::LoadSignatures(TZvDatabase &database)
{
    // The pointer is kept for reading the signatures again after they have been edited, so the
    // database must outlive its use here.
    FDatabase = &database;
    FSignatures.clear();
    for (const TSignatureRow &row : ReadSignatureRows(database))
        FSignatures.push_back({row.Name, row.Text, row.Default});
}

void TComposerDecorations::FillSignaturesMenu()
{
    SignatureMenu->clear();
    for (const SignatureRow &s : FSignatures) {
        QAction *item = SignatureMenu->addAction(s.Name);
        if (s.Default) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
        // The text is copied into the handler: LoadSignatures replaces the contents of
        // FSignatures, and a reference into it would then dangle.
        const QString text = s.Text;
        connect(item, &QAction::triggered, this, [this, text] { InsertSignatureText(text); });
    }
    if (!FSignatures.empty())
        SignatureMenu->addSeparator();
    QAction *editItem = SignatureMenu->addAction(QStringLiteral("Edytuj podpisy..."));
    editItem->setObjectName(QStringLiteral("EditSignatures"));
    connect(editItem, &QAction::triggered, this, [this] {
        // The signatures are read again as soon as the hook returns, so it has to return only
        // after editing is finished for the changes to reach the menu.
        if (ComposerHooks().EditSignatures)
            ComposerHooks().EditSignatures(&FForm.Window());
        if (FDatabase)
            LoadSignatures(*FDatabase);
        FillSignaturesMenu();
        FForm.Window().raise();
    });
}

void TComposerDecorations::InsertSignatureText(const QString &text)
{
    // An HTML body takes the signature as it is, markup included.
    if (FForm.IsHtml()) {
        FForm.HtmlEditor()->PasteHtml(text);
        FForm.SetModified(true);
        return;
    }
    TMsgBody body;
    body.Source = TextToLines(text);
    // For a plain body the signature is handed to TMsgBody as HTML source, and the text lines it
    // builds are inserted at the caret, so that no tags appear in the message.
    body.HtmlSource = 1;
    body.BuildPlainText();
    FForm.PlainTextBody()->insertPlainText(body.ResultLines.join(u'\n'));
}
