// libFuzzer entry: the first line is a frequency code, the rest a stored
// modifier text. Parsing never fails loudly, and for the frequencies whose
// values format unambiguously what is written reads back the same.
#include "calendar/recurrence_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    const QString code = newline < 0 ? input : input.left(newline);
    const QString text = newline < 0 ? QString() : input.mid(newline + 1);
    TModifierList values;
    ParseFreqModifier(code, text, values);
    const QString written = FormatFreqModifier(code, values);
    TModifierList again;
    ParseFreqModifier(code, written, again);
    if (code != QLatin1String("MP") && again != values)
        std::abort();
    const int frequency = FrequencyOfCode(code);
    (void)ModifierValuesOf(frequency, ModifierItemsOf(frequency, values));
    return 0;
}
