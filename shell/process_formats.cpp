#include "shell/process_formats.h"

#include "foundation/format_settings.h"

#include <QLocale>

namespace zv::shell {

void SetProcessFormats()
{
    ::SetProcessFormats();
    // Every widget Qt makes speaks Polish whatever the system's language:
    // date pickers name the months and days in Polish. The program's own
    // dates and numbers go through the formats above, not through the locale.
    QLocale polish(QLocale::Polish, QLocale::Poland);
    polish.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(polish);
}

} // namespace zv::shell
