#include "mail/ui/message_source_dialog.h"

#include "platform/ui/widgets/help.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TMsgSourceDlg::TMsgSourceDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MsgSourceDlg"));
    setWindowTitle(QStringLiteral("Źródło wiadomości"));
    resize(640, 480);
    auto *layout = new QVBoxLayout(this);
    Body = new QPlainTextEdit(this);
    Body->setObjectName(QStringLiteral("Body"));
    Body->setReadOnly(true);
    Body->setLineWrapMode(QPlainTextEdit::NoWrap);
    Body->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(Body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Anuluj"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setEnabled(false);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TMsgSourceDlg::EnableEditing()
{
    Body->setReadOnly(false);
    OKBtn->setEnabled(true);
    CancelBtn->setEnabled(true);
}

TMsgColumnsDlg::TMsgColumnsDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MsgColumnsDlg"));
    setWindowTitle(QStringLiteral("Kolumny"));
    auto *layout = new QHBoxLayout(this);
    ColumnList = new QListWidget(this);
    ColumnList->setObjectName(QStringLiteral("ColumnList"));
    ColumnList->setUniformItemSizes(true);
    layout->addWidget(ColumnList, 1);
    auto *side = new QVBoxLayout;
    auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        side->addWidget(b);
        return b;
    };
    OKBtn = button("OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    AnulujBtn = button("AnulujBtn", QStringLiteral("Anuluj"));
    PomocBtn = button("PomocBtn", QStringLiteral("Pomoc"));
    side->addSpacing(16);
    UpBtn = button("UpBtn", QStringLiteral("Do góry"));
    DownBtn = button("DownBtn", QStringLiteral("Do dołu"));
    side->addStretch();
    layout->addLayout(side);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
    connect(UpBtn, &QPushButton::clicked, this, &TMsgColumnsDlg::ColumnUpExecute);
    connect(DownBtn, &QPushButton::clicked, this, &TMsgColumnsDlg::ColumnDownExecute);
    connect(ColumnList, &QListWidget::currentRowChanged, this, &TMsgColumnsDlg::updateButtons);
    resize(360, 380);
    updateButtons();
}

void TMsgColumnsDlg::AddColumn(const QString &caption, const QString &fieldName, bool shown)
{
    auto *item = new QListWidgetItem(caption.isEmpty() ? fieldName : caption, ColumnList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    item->setSizeHint(QSize(0, 18));
    FFieldNames << fieldName;
    updateButtons();
}

bool TMsgColumnsDlg::Checked(int index) const
{
    const QListWidgetItem *item = ColumnList->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TMsgColumnsDlg::swap(int a, int b)
{
    if (a < 0 || b < 0 || a >= ColumnList->count() || b >= ColumnList->count())
        return;
    const int lo = std::min(a, b), hi = std::max(a, b);
    QListWidgetItem *item = ColumnList->takeItem(hi);
    ColumnList->insertItem(lo, item);
    FFieldNames.swapItemsAt(lo, hi);
    ColumnList->setCurrentRow(b);
    updateButtons();
}

void TMsgColumnsDlg::ColumnUpExecute() { swap(ColumnList->currentRow(), ColumnList->currentRow() - 1); }
void TMsgColumnsDlg::ColumnDownExecute() { swap(ColumnList->currentRow(), ColumnList->currentRow() + 1); }

void TMsgColumnsDlg::updateButtons()
{
    const int row = ColumnList->currentRow();
    UpBtn->setEnabled(row > 0);
    DownBtn->setEnabled(row >= 0 && row < ColumnList->count() - 1);
}

TFolderInfoDlg::TFolderInfoDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FolderInfoDlg"));
    setWindowTitle(QStringLiteral("Właściwości"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FolderName = new QLineEdit(this);
    FolderName->setObjectName(QStringLiteral("FolderName"));
    FolderName->setMaxLength(100);
    auto *nameLabel = new QLabel(QStringLiteral("&Nazwa :"), this);
    nameLabel->setBuddy(FolderName);
    form->addRow(nameLabel, FolderName);
    auto value = [&](const char *name, const QString &label) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        form->addRow(new QLabel(label, this), l);
        return l;
    };
    FolderSize = value("FolderSize", QStringLiteral("Rozmiar :"));
    AllMsgCount = value("AllMsgCount", QStringLiteral("Wszystkie :"));
    UnreadMsgCount = value("UnreadMsgCount", QStringLiteral("Nie przeczytane :"));
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    AnulujBtn = new QPushButton(QStringLiteral("Anuluj"), this);
    AnulujBtn->setObjectName(QStringLiteral("AnulujBtn"));
    PomocBtn = new QPushButton(QStringLiteral("Pomoc"), this);
    PomocBtn->setObjectName(QStringLiteral("PomocBtn"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(AnulujBtn);
    buttons->addWidget(PomocBtn);
    layout->addLayout(buttons);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(AnulujBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PomocBtn, &QPushButton::clicked, this, [] { zv::ui::ShowHelpTopic(HelpContext); });
    connect(FolderName, &QLineEdit::textChanged, this,
            [this](const QString &text) { OkBtn->setEnabled(!text.isEmpty()); });
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}
