/*
 * Feeds decodeCompoundText a table of byte strings and compares the results with the expected
 * text. The rows cover switches between character sets, dropped controls, an unknown set and input
 * cut short, where the text before the cut must survive.
 */
#include "platform/os/compound_text.h"

#include <gtest/gtest.h>

using zv::os::decodeCompoundText;

namespace {

struct Case
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *label;
    QByteArray bytes;
    QString text;
};

class CompoundText : public testing::TestWithParam<Case>
{
};

TEST_P(CompoundText, Decodes) { EXPECT_EQ(decodeCompoundText(GetParam().bytes), GetParam().text); }

// In NamedSegment the two bytes after the introducer give the length, 7 bits each: 0x80 0x89 is 0
// * 128 + 9, covering "koi8-r", the 0x02 that ends it and two text bytes.
INSTANTIATE_TEST_SUITE_P(
    Titles, CompoundText,
    testing::Values(
        Case{"PlainAscii", QByteArrayLiteral("xterm"), QStringLiteral("xterm")},
        Case{"Latin1RightHalfAtTheStart", QByteArrayLiteral("caf\xe9"), QStringLiteral("café")},
        // What Xlib makes of a Polish title: Latin-2 and Latin-1 right halves in turn.
        Case{"PolishThroughLatin2", QByteArrayLiteral("Za\x1b-B\xbf\x1b-A\xf3\x1b-B\xb3\xe6 - bash"),
             QStringLiteral("Zażółć - bash")},
        Case{"Utf8Segment", QByteArrayLiteral("a\x1b%G\xe2\x82\xac\x1b%@b"), QStringLiteral("a€b")},
        Case{"JisX0208InGl", QByteArrayLiteral("\x1b$(B\x30\x21\x1b(B!"), QStringLiteral("亜!")},
        Case{"NamedSegment", QByteArrayLiteral("\x1b%/1\x80\x89koi8-r\x02\xc1\xc2"), QStringLiteral("аб")},
        Case{"DirectionAndControlsDropped", QByteArrayLiteral("\x9b\x31]abc\x9b]\x07\td"),
             QStringLiteral("abc\td")},
        Case{"UnknownSetIsReplaced", QByteArrayLiteral("\x1b)Z\xa1!"), QStringLiteral("\ufffd!")},
        Case{"CutEscapeEndsTheText", QByteArrayLiteral("abc\x1b"), QStringLiteral("abc")},
        Case{"CutNamedSegment", QByteArrayLiteral("x\x1b%/1\x80"), QStringLiteral("x")}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.label); });

} // namespace
