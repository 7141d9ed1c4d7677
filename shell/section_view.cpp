/*
 * Keeps one table of view factories, indexed by section number and shared by the registering and
 * the looking-up function, and builds a plain page that shows a section's caption in enlarged bold
 * type.
 */
#include "shell/section_view.h"

#include "shell/section_list.h"

#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace {

std::array<TSectionViewFactory, int(sectSMS) + 1> &factories()
{
    // Built on the first call, so a factory can be registered at any moment of start-up.
    static std::array<TSectionViewFactory, int(sectSMS) + 1> list;
    return list;
}

bool valid(TZarvoSection section) { return int(section) >= 0 && int(section) <= int(sectSMS); }

} // namespace

void RegisterSectionView(TZarvoSection section, TSectionViewFactory factory)
{
    // A number outside the table is ignored here and gives an empty factory in the lookup;
    // registering a section again replaces its factory.
    if (valid(section))
        factories()[size_t(section)] = std::move(factory);
}

TSectionViewFactory SectionViewFactory(TZarvoSection section)
{
    return valid(section) ? factories()[size_t(section)] : TSectionViewFactory();
}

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
    layout->addStretch(1);
    layout->addWidget(caption);
    layout->addStretch(2);
}
