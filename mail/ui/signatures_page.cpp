/*
 * Edits the mail signatures of a table: a grid of names beside an HTML editor for the current one.
 * Enter creates the editor and hooks the table's scrolling; on each move ShowCurrentSignature
 * stores the edit left behind and loads the new text. Loading ends later, in EditorLoaded, which
 * records FLoadedHtml as the baseline for telling whether anything was edited. FLoading, FAdding
 * and FStoring hold back the handlers while a document loads or the code itself moves the table.
 * Commands that change rows call StoreSignatureEdit first, and Detach must run while the table
 * still exists.
 */
#include "mail/ui/signatures_page.h"

#include "datastore/signature_rows.h"
#include "foundation/zv_types.h"
#include "mail/ui/insert_skype_dlg.h"
#include "mail/ui/logging.h"
#include "platform/db/table.h"
#include "platform/ui/widgets/colour_list.h"
#include "platform/ui/widgets/help.h"
#include "services/html/html_edit.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolBar>

namespace {

const QString kId = QStringLiteral("signature_id");
const QString kName = QStringLiteral("signature_name");
const QString kDefault = QStringLiteral("default_signature");
const QString kText = QStringLiteral("text");
constexpr int kHelpContext = 78;

// The editor gives back the body; a stored signature is a whole document.
QString WholeDocument(QString body)
{
    // The editing switch is the editor's, not the signature's.
    body.replace(QStringLiteral(" contenteditable=\"true\""), QString());
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD>"
               "<META http-equiv=Content-Type content=\"text/html; charset=windows-1250\"></HEAD>") +
           body + QStringLiteral("</HTML>");
}

} // namespace

TSignaturesPage::TSignaturesPage(QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    SignatureGrid->SetReadOnly(false);
    SignatureGrid->horizontalHeader()->setStretchLastSection(true);
    SignatureGrid->horizontalHeader()->hide();
    SignatureGrid->verticalHeader()->setDefaultSectionSize(SignatureGrid->fontMetrics().height() + 6);
    // The default signature's name is drawn in bold.
    SignatureGrid->OnDrawColumnCell = [](TZarvoDBGrid &grid, QPainter &painter, const QRect &rect,
                                         TZvField &field, int row, bool selected) {
        // The painted row is read by its number, since it need not be the current one. Other
        // columns and signatures that are not the default are left alone.
        TZvDataSet &ds = field.DataSet();
        TZvField *isDefault = ds.FindField(kDefault);
        if (field.FieldName() != kName || !isDefault || !ds.ValueAt(row, isDefault->Index()).toBool())
            return;
        const QPalette &palette = grid.palette();
        // Background and pen both follow the selection, so the bold name stays readable on a
        // selected row.
        painter.fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
        QFont bold = grid.font();
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(rect.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         ds.ValueAt(row, field.Index()).toString());
    };
    connect(SignatureName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    SignatureName->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &TSignaturesPage::AddSignatureExecute);
    connect(BitBtn2, &QPushButton::clicked, this, &TSignaturesPage::DeleteSignatureExecute);
    connect(BitBtn3, &QPushButton::clicked, this, &TSignaturesPage::DefaultSignatureExecute);
    CreateToolBar();
    UpdateButtons();
}

// The scroll handler captures this page, so it must not stay registered with the table.
TSignaturesPage::~TSignaturesPage() { Detach(); }

// Enter in the name adds the signature; it never reaches the dialog's OK.
bool TSignaturesPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SignatureName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The key is consumed even while the button is disabled, for example when the name is
        // empty or taken.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (BitBtn1->isEnabled())
                AddSignatureExecute();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Stands in for a missing text: it fills new rows, rows whose text is empty, and the editor when
// the table has no rows.
QString TSignaturesPage::EmptySignature()
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><HTML><HEAD><META "
                          "http-equiv=Content-Type content=\"text/html; charset=%1\"></HEAD><BODY><div><font "
                          "face=\"Arial\" size=2>&nbsp</font></div></BODY></HTML>")
        .arg(QStringLiteral("windows-1250"));
}

void TSignaturesPage::SetTable(TZvTable *table)
{
    // The hook is removed while FTable still points to the old table. The new table is hooked by
    // Enter, not here.
    Detach();
    FTable = table;
    FSource.SetDataSet(table);
    SignatureGrid->SetDataSource(table ? &FSource : nullptr);
    UpdateButtons();
}

void TSignaturesPage::CreateToolBar()
{
    FontNameList = new QFontComboBox(SignatureToolBar);
    FontNameList->setObjectName(QStringLiteral("FontNameList"));
    // Narrow enough for every button of the bar at the settings dialog's size;
    // chosen from its list, so the name is drawn whole rather than scrolled.
    FontNameList->setEditable(false);
    FontNameList->setMaximumWidth(FontNameList->fontMetrics().averageCharWidth() * 16);
    FontSizeList = new QComboBox(SignatureToolBar);
    FontSizeList->setObjectName(QStringLiteral("FontSizeList"));
    FontSizeList->setToolTip(QStringLiteral("Rozmiar czcionki"));
    // These are the seven HTML font sizes in order, so index + 1 is the size given to the editor:
    // "12" at index 2 is size 3.
    FontSizeList->addItems({QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"),
                            QStringLiteral("14"), QStringLiteral("18"), QStringLiteral("24"),
                            QStringLiteral("36")});
    TextColorList = new QComboBox(SignatureToolBar);
    TextColorList->setObjectName(QStringLiteral("TextColorList"));
    FillColours(TextColorList);
    SignatureToolBar->addWidget(FontNameList);
    SignatureToolBar->addWidget(FontSizeList);
    SignatureToolBar->addWidget(TextColorList);
    // The combos apply their value to the selection and give the editor the focus back.
    const auto apply = [this](const std::function<void(TZvHTMLEdit &)> &run) {
        // Formatting is ignored until a signature is loaded and visible. A command the editor
        // refuses is logged, and the focus goes back to the text all the same.
        if (!EditorReady())
            return;
        try {
            run(*SignatureEdit);
        } catch (const EZarvoError &e) {
            qCWarning(zvLogMailUi) << "formatting refused:" << e.Message();
        }
        SignatureEdit->setFocus();
    };
    connect(FontNameList, &QComboBox::activated, this,
            [this, apply] { apply([this](TZvHTMLEdit &e) { e.SetFontName(FontNameList->currentText()); }); });
    connect(FontSizeList, &QComboBox::activated, this, [apply](int index) {
        if (index >= 0)
            apply([index](TZvHTMLEdit &e) { e.SetFontSize(index + 1); });
    });
    connect(TextColorList, &QComboBox::activated, this, [this, apply] {
        apply([this](TZvHTMLEdit &e) { e.SetFontColor(TextColorList->currentData().toInt()); });
    });

    struct TEntry
    {
        // Points to the page's member that receives the created action, so CommandStateChange can
        // reach it later.
        QAction **Action;
        const char *Name, *Face, *Hint;
        bool Checkable;
        std::function<void(TZvHTMLEdit &)> Run;
    };
    // Alignment is 0 for left, 1 for right and 2 for centre; CommandStateChange reads the same
    // codes back.
    const TEntry entries[] = {
        {&FontBold, "FontBold", "B", "Pogrubiona", true, [](TZvHTMLEdit &e) { e.SetBold(!e.GetBold()); }},
        {&FontItalic, "FontItalic", "I", "Kursywa", true,
         [](TZvHTMLEdit &e) { e.SetItalic(!e.GetItalic()); }},
        {&FontUnderline, "FontUnderline", "U", "Pokreślenie", true,
         [](TZvHTMLEdit &e) { e.SetUnderline(!e.GetUnderline()); }},
        {&LeftJustify, "LeftJustify", "⇤", "Wyrównaj do lewej", true,
         [](TZvHTMLEdit &e) { e.SetAlignment(0); }},
        {&Center, "Center", "↔", "Wyśrodkuj", true, [](TZvHTMLEdit &e) { e.SetAlignment(2); }},
        {&RightJustify, "RightJustify", "⇥", "Wyrównaj do prawej", true,
         [](TZvHTMLEdit &e) { e.SetAlignment(1); }},
        {&InsertHR, "InsertHR", "―", "Wstaw linię poziomą", false,
         [](TZvHTMLEdit &e) { e.InsertHorizontalRule(); }},
        {&InsertHyperLink, "InsertHyperLink", "@", "Wstaw hiperłącze", false,
         [](TZvHTMLEdit &e) { e.CreateLink(QString()); }},
        {&InsertImage, "InsertImage", "▣", "Wstaw obraz", false,
         [](TZvHTMLEdit &e) { e.InsertImage(QString(), false); }},
    };
    for (const TEntry &entry : entries) {
        auto *a = new QAction(QString::fromUtf8(entry.Face), this);
        a->setObjectName(QLatin1String(entry.Name));
        a->setToolTip(QString::fromUtf8(entry.Hint));
        a->setCheckable(entry.Checkable);
        // The command is copied into the handler because the table of entries ends with this
        // method. A click flips a checkable button by itself, so the state is then read back from
        // the editor.
        connect(a, &QAction::triggered, this, [this, apply, run = entry.Run] {
            apply(run);
            CommandStateChange();
        });
        SignatureToolBar->addAction(a);
        *entry.Action = a;
    }
    // Kept out of the table because it asks the user in a dialog before it touches the editor.
    InsertSkype = new QAction(QStringLiteral("☎"), this);
    InsertSkype->setObjectName(QStringLiteral("InsertSkype"));
    InsertSkype->setToolTip(QStringLiteral("Wstaw numer Skype"));
    connect(InsertSkype, &QAction::triggered, this, &TSignaturesPage::InsertSkypeExecute);
    SignatureToolBar->addAction(InsertSkype);
}

void TSignaturesPage::CreateEditor()
{
    // Both Enter and AddSignatureExecute come here; the editor is made by whichever runs first.
    if (SignatureEdit)
        return;
    SignatureEdit = new TZvHTMLEdit(SignatureEditHost);
    SignatureEdit->setObjectName(QStringLiteral("SignatureEdit"));
    SignatureEdit->setAcceptDrops(false);
    // PictureFolder is read once, here, so it has to be set before the page is first entered.
    SignatureEdit->SetAllowedFolders({PictureFolder});
    SignatureEditHost->layout()->addWidget(SignatureEdit);
    // LoadSignature depends on this callback: without it FLoading would stay set and no edit would
    // be stored.
    SignatureEdit->OnDocumentComplete = [this](TZvIEViewer &) { EditorLoaded(); };
    SignatureEdit->OnCommandStateChange = [this](TZvHTMLEdit &) { CommandStateChange(); };
    // F1 inside the editor is the page's help, not the engine's.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), SignatureEdit, nullptr, nullptr,
                               Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, [] { zv::ui::ShowHelpTopic(kHelpContext); });
}

void TSignaturesPage::Enter()
{
    CreateEditor();
    // The columns are set again only when they differ, and not before the table is open.
    if (FTable && FTable->Active() && SignatureGrid->ColumnFields() != QStringList{kName})
        SignatureGrid->SetColumns({kName});
    // A negative value means that no handler is registered, so entering the page repeatedly does
    // not add a second one.
    if (FTable && FScrollHook < 0)
        FScrollHook = FTable->AfterScroll.Add([this](TZvDataSet &) { ShowCurrentSignature(); });
    ShowCurrentSignature();
    UpdateButtons();
}

// Only the scroll handler is removed. A pending edit is not written here, so it has to be stored
// beforehand.
void TSignaturesPage::Detach()
{
    if (FTable && FScrollHook >= 0)
        FTable->AfterScroll.Remove(FScrollHook);
    FScrollHook = -1;
}

int TSignaturesPage::CurrentRowId() const
{
    // 0 means no row. FCurrentSignatureId uses it in the same way.
    return FTable && FTable->Active() && !FTable->IsEmpty() ? FTable->FieldByName(kId).AsInteger() : 0;
}

void TSignaturesPage::ShowCurrentSignature()
{
    // While a signature is being added or stored, the table moves for the code's own purposes, and
    // the editor must keep its document.
    if (!SignatureEdit || FAdding || FStoring)
        return;
    if (!FTable || !FTable->Active() || FTable->IsEmpty()) {
        // The blank text is only shown: with an empty table StoreSignatureEdit writes nothing.
        LoadSignature(EmptySignature());
        UpdateButtons();
        return;
    }
    // Going from signature 4 to 9, the table already stands on 9 while FCurrentSignatureId is
    // still 4. The edit of 4 is stored, the table returns to 9, and then the text of 9 is read.
    // The remembered id must change last, as storing needs the old one.
    const int id = CurrentRowId();
    // The signature left behind keeps its edit.
    if (FCurrentSignatureId != 0 && FCurrentSignatureId != id)
        StoreSignatureEdit();
    // The same signature keeps what the editor shows: a pending edit stays.
    if (FCurrentSignatureId == 0 || FCurrentSignatureId != id) {
        const QString text = FTable->FieldByName(kText).AsString();
        LoadSignature(text.isEmpty() ? EmptySignature() : text);
    }
    FCurrentSignatureId = id;
    UpdateButtons();
}

void TSignaturesPage::LoadSignature(const QString &text)
{
    // Until the document is complete, the editor's content belongs to no signature; the flag
    // blocks both storing and formatting.
    FLoading = true;
    FLoadedHtml.clear();
    SignatureEdit->SetHtml(text);
}

void TSignaturesPage::EditorLoaded()
{
    try {
        SignatureEdit->SetEditable(true);
    } catch (const EZarvoError &e) {
        qCWarning(zvLogMailUi) << "the signature cannot be edited:" << e.Message();
    }
    // The baseline is what the editor gives back, not the stored text, as the two can differ
    // without any edit. It is taken after editing is switched on, because that leaves its mark in
    // the HTML.
    FLoadedHtml = SignatureEdit->GetHtml();
    FLoading = false;
}

bool TSignaturesPage::EditorReady() const
{
    // A signature id is needed too, so formatting does not work on the blank text shown for an
    // empty table.
    return SignatureEdit && !FLoading && SignatureEdit->isVisible() && FCurrentSignatureId != 0;
}

void TSignaturesPage::StoreSignatureEdit()
{
    if (!SignatureEdit || FLoading || !FTable || !FTable->Active() || FTable->IsEmpty() ||
        FCurrentSignatureId == 0)
        return;
    const QString html = SignatureEdit->GetHtml();
    // An untouched signature is not written, which also leaves its modification time alone.
    if (html == FLoadedHtml)
        return;
    // Locate below scrolls the table, and the handler would load another text over the edit. The
    // guard clears the flag on each way out, exceptions included.
    FStoring = true;
    const auto stored = qScopeGuard([this] { FStoring = false; });
    const int current = CurrentRowId();
    // When called from a scroll, the table is already on the next row and has to go back to the
    // edited one. If that row is gone, the edit is dropped.
    if (current != FCurrentSignatureId && !FTable->Locate(kId, FCurrentSignatureId))
        return;
    FTable->Edit();
    FTable->FieldByName(kText).SetAsString(WholeDocument(html));
    FTable->FieldByName(QStringLiteral("last_modify")).SetAsDateTime(QDateTime::currentDateTime());
    FTable->Post();
    // What was just written becomes the baseline, so a second call finds nothing to store.
    FLoadedHtml = html;
    // Returns to the row the user had moved to.
    if (current != FCurrentSignatureId)
        FTable->Locate(kId, current);
}

void TSignaturesPage::AddSignatureExecute()
{
    if (!FTable || !FTable->Active())
        return;
    // The open edit is written before Append leaves its row.
    StoreSignatureEdit();
    // This must be asked before Append. The first signature becomes the default for new messages
    // and for replies; later ones do not.
    const bool first = FTable->IsEmpty();
    const QDateTime now = QDateTime::currentDateTime();
    FAdding = true; // the new row's text is loaded below, not by the scroll
    const auto added = qScopeGuard([this] { FAdding = false; });
    FTable->Append();
    FTable->FieldByName(QStringLiteral("created_on")).SetAsDateTime(now);
    FTable->FieldByName(QStringLiteral("last_modify")).SetAsDateTime(now);
    FTable->FieldByName(kName).SetAsString(SignatureName->text());
    FTable->FieldByName(kDefault).SetAsBoolean(first);
    FTable->FieldByName(QStringLiteral("default_reply")).SetAsBoolean(first);
    FTable->FieldByName(QStringLiteral("format")).SetAsString(QStringLiteral("H"));
    FTable->FieldByName(kText).SetAsString(EmptySignature());
    FTable->Post();
    // The id is read once the row is posted, and from then on the editor's content belongs to the
    // new signature.
    FCurrentSignatureId = CurrentRowId();
    // The editor may not exist yet if the page has not been entered.
    CreateEditor();
    LoadSignature(EmptySignature());
    {
        // The new document is written in Arial, black, the second HTML size.
        const QSignalBlocker b1(FontNameList), b2(FontSizeList), b3(TextColorList);
        FontNameList->setCurrentFont(QFont(QStringLiteral("Arial")));
        FontSizeList->setCurrentIndex(1);
        TextColorList->setCurrentIndex(0);
    }
    SignatureEdit->setFocus();
    SignatureName->clear();
    UpdateButtons();
}

void TSignaturesPage::DeleteSignatureExecute()
{
    if (!FTable || !FTable->Active() || FTable->IsEmpty())
        return;
    StoreSignatureEdit();
    // Cleared before the deletion, so that the scroll it causes does not try to store the removed
    // signature and loads the row that becomes current.
    FCurrentSignatureId = 0;
    FTable->Delete();
    // Covers a deletion that did not scroll. If the next row is already shown, it is not loaded
    // again.
    ShowCurrentSignature();
}

void TSignaturesPage::DefaultSignatureExecute()
{
    if (!FTable || !FTable->Active() || FTable->IsEmpty())
        return;
    StoreSignatureEdit();
    const int id = CurrentRowId();
    // This works on the database and not through FTable, so the table is reloaded and the cursor
    // put back on the same signature.
    MakeDefaultSignature(*FTable->Database(), id);
    FTable->Refresh();
    FTable->Locate(kId, id);
    // The bold name can move from one row to another, so the whole grid is repainted.
    SignatureGrid->viewport()->update();
}

void TSignaturesPage::UpdateButtons()
{
    const bool rows = FTable && FTable->Active() && !FTable->IsEmpty();
    BitBtn2->setEnabled(rows);
    BitBtn3->setEnabled(rows);
    const QString name = SignatureName->text();
    // A name must be filled in and not in use. The check asks the database each time the text
    // changes.
    BitBtn1->setEnabled(FTable && FTable->Active() && !name.isEmpty() &&
                        !SignatureNameTaken(*FTable->Database(), name));
}

// The tool bar follows the editing state at the caret.
void TSignaturesPage::CommandStateChange()
{
    if (!EditorReady())
        return;
    const QSignalBlocker b1(FontNameList), b2(FontSizeList), b3(TextColorList);
    const QString font = SignatureEdit->GetFontName();
    // A font that is not in the list leaves the last one shown.
    if (FontNameList->findText(font) >= 0)
        FontNameList->setCurrentFont(QFont(font));
    // The reverse of choosing a size: size 3 selects index 2, "12". A size of 0 would give -1,
    // which shows no entry.
    FontSizeList->setCurrentIndex(SignatureEdit->GetFontSize() - 1);
    // A colour outside the list also leaves the shown entry as it is.
    if (const int colour = TextColorList->findData(SignatureEdit->GetFontColor()); colour >= 0)
        TextColorList->setCurrentIndex(colour);
    FontBold->setChecked(SignatureEdit->GetBold());
    FontItalic->setChecked(SignatureEdit->GetItalic());
    FontUnderline->setChecked(SignatureEdit->GetUnderline());
    const int alignment = SignatureEdit->GetAlignment();
    LeftJustify->setChecked(alignment == 0);
    Center->setChecked(alignment == 2);
    RightJustify->setChecked(alignment == 1);
}

void TSignaturesPage::InsertSkypeExecute()
{
    if (!SignatureEdit)
        return;
    TInsertSkypeDlg dialog(window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Nothing replaces a selected object (a picture, a rule).
    const QString type =
        SignatureEdit
            ->RunScript(QStringLiteral("(function(){var s=window.getSelection();if(!s||s.rangeCount==0)"
                                       "return 'None';var r=s.getRangeAt(0);if(!r.collapsed&&"
                                       "r.startContainer==r.endContainer&&r.endOffset-r.startOffset==1&&"
                                       "r.startContainer.childNodes[r.startOffset].nodeType==1)"
                                       "return 'Control';return r.collapsed?'None':'Text';})()"))
            .toString();
    // The script answers "Control" when exactly one element is selected, such as a single picture:
    // both ends lie in the same node, one position apart. A bare caret gives "None" and other
    // selections "Text". Any other answer, an empty one included, inserts nothing.
    if (type != QLatin1String("Text") && type != QLatin1String("None"))
        return;
    SignatureEdit->PasteHtml(dialog.LinkHtml(PictureFolder));
}
