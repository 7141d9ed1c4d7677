#pragma once

#include <QByteArray>
#include <QString>

namespace zv::os {

// X11 Compound Text (the COMPOUND_TEXT encoding of window titles that older
// clients such as xterm set as WM_NAME): ISO 2022 with ASCII in GL and the
// right half of ISO 8859-1 in GR at the start, designations of other ISO 8859
// right halves and of the GB 2312, JIS X 0208 and KS C 5601 sets, UTF-8 and
// named extended segments; direction marks and other controls but tab and
// newline are dropped. What cannot be decoded becomes U+FFFD.
QString decodeCompoundText(const QByteArray &bytes);

} // namespace zv::os
