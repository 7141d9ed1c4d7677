#include "mail/core/mime_params.h"

#include <gtest/gtest.h>

namespace {

struct ParamCase
{
    const char *header;
    const char *name;
    bool found;
    const char *value;
};

} // namespace

TEST(MimeParams, PlainAndRfc2231Forms)
{
    const ParamCase cases[] = {
        {"multipart/mixed; boundary=\"a b;c\"", "boundary", true, "a b;c"},
        {"multipart/mixed;boundary=xyz ; charset=x", "boundary", true, "xyz"},
        {"text/plain; name=\"a\\\"b\"", "name", true, "a\"b"},
        {"text/plain; name=\"\"", "name", true, ""},
        {"text/plain; filename=a", "name", false, ""},
        // RFC 2231 4: charset and language, percent escapes, quoted or not
        {"multipart/signed; boundary*=us-ascii'en'Ee%20Qf", "boundary", true, "Ee Qf"},
        {"multipart/signed; boundary*=\"ansi-x3.4-1968''EeQf\"", "boundary", true, "EeQf"},
        {"text/plain; charset*=''iso-8859-2", "charset", true, "iso-8859-2"},
        {"text/plain; name*=a%20b", "name", true, "a b"},
        {"text/plain; name*=iso-8859-2''%A3%F3d%BC", "name", true, "Łódź"},
        // RFC 2231 3: sections in order, only the first names the charset,
        // only "*" sections are escaped, a gap ends the value
        {"x/y; name*1=\"def\"; name*0=\"abc\"", "name", true, "abcdef"},
        {"x/y; name*0*=utf-8''%C5%BC%C3%B3%C5%82w; name*1=%2E.txt", "name", true, "żółw%2E.txt"},
        {"x/y; boundary*0=ab; boundary*2=ef", "boundary", true, "ab"},
        // the plain form wins over the extended one
        {"x/y; name=\"plain\"; name*=utf-8''ext", "name", true, "plain"},
        // a bad escape stays as it is
        {"x/y; name*=utf-8''100%zz", "name", true, "100%zz"},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(c.header);
        bool found = !c.found;
        EXPECT_EQ(MimeParamValue(QString::fromUtf8(c.header), QLatin1String(c.name), &found),
                  QString::fromUtf8(c.value));
        EXPECT_EQ(found, c.found);
    }
}
