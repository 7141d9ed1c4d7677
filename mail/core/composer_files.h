#pragma once

#include <QString>

// The name under which a dropped file goes into the composer's work folder:
// its own name, or while that is taken, "0" added before the extension
// (plan.doc, plan0.doc, plan00.doc, ...). `folder` ends with "/".
QString UniqueDropName(const QString &folder, const QString &fileName);
