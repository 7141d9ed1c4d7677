#pragma once

#include "foundation/find_def.h"
#include "foundation/zv_types.h"

#include <QString>
#include <QStringList>

// The criteria each section offers the find dialog, in the order shown;
// criterion n of a row is item n - 1, criterion 0 searches every text field.
// None for the summary.
const TFindDef *SectionFindDef(TZarvoSection Section);

// The captions of the find dialog's lists.
QString FindSectionCaption(TZarvoSection Section);
QStringList FindConditionCaptions(TFindConditionType Kind);
QStringList FindStatusCaptions();
QStringList FindSizeChoices();
