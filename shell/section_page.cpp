/*
 * Shows a section's caption, large and bold, on an otherwise empty page, and keeps the data source
 * it was given, possibly null, without owning it.
 */
#include "shell/section_page.h"

#include "shell/section_list.h"

#include <QLabel>
#include <QVBoxLayout>

TSectionPage::TSectionPage(TZarvoSection section, TZvDataSource *source, QWidget *parent)
    : QWidget(parent), FSource(source)
{
    setObjectName(QStringLiteral("SectionPage%1").arg(int(section)));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(DefaultSectionCaption(section), this);
    caption->setObjectName(QStringLiteral("SectionCaption"));
    QFont font = caption->font();
    font.setPointSizeF(font.pointSizeF() * 1.8);
    font.setBold(true);
    caption->setFont(font);
    caption->setAlignment(Qt::AlignCenter);
    // Stretches of 1 and 2 leave a third of the spare height above the caption.
    layout->addStretch(1);
    layout->addWidget(caption);
    layout->addStretch(2);
}
