/*
 * Checks the helpers that edit and judge short mail strings: subjects, addresses, phone numbers,
 * links, file names and the encryption choice for a port. Rules with many variants run as
 * parameterised suites, where a table of cases feeds one comparison and the input is printed on
 * failure; the rest are plain tests with a few calls. The helpers are called as free functions and
 * no test hands state to another, so a case can be added or moved freely.
 */
#include "services/mime/mail_strings.h"

#include <gtest/gtest.h>

namespace {

struct SubjectCase
{
    QString in, out;
};

// The new number is the sum of the old prefixes plus one. A bare "Re:" or "Odp:" counts one and
// "RE[n]:" counts n, so "RE[1]: RE[2]: x" gives 1 + 2 + 1 = 4. Counting stops at the first piece
// that is no prefix, which is why "RE[ab]:" and the unclosed "RE[3" stay in the text, and
// "Rezerwacja" needs more than its first two letters to count.
class Reply : public testing::TestWithParam<SubjectCase>
{
};
TEST_P(Reply, Subject)
{
    EXPECT_EQ(ReplySubject(GetParam().in), GetParam().out) << qPrintable(GetParam().in);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Reply,
    testing::Values(SubjectCase{QString(), QStringLiteral("Re: ")},
                    SubjectCase{QStringLiteral("Spotkanie"), QStringLiteral("Re: Spotkanie")},
                    SubjectCase{QStringLiteral("RE:"), QStringLiteral("Re[2]: ")},
                    SubjectCase{QStringLiteral("Re: Spotkanie"), QStringLiteral("Re[2]: Spotkanie")},
                    SubjectCase{QStringLiteral("Re[2]: Spotkanie"), QStringLiteral("Re[3]: Spotkanie")},
                    SubjectCase{QStringLiteral("Odp: re: Spotkanie"), QStringLiteral("Re[3]: Spotkanie")},
                    SubjectCase{QStringLiteral("RE[1]: RE[2]: x"), QStringLiteral("Re[4]: x")},
                    SubjectCase{QStringLiteral("Re: RE[ab]: x"), QStringLiteral("Re[2]: RE[ab]: x")},
                    SubjectCase{QStringLiteral("Re: RE[3 x"), QStringLiteral("Re[2]: RE[3 x")},
                    SubjectCase{QStringLiteral("Rezerwacja"), QStringLiteral("Re: Rezerwacja")}));

// Only "fw:" is taken as an existing mark, in either case of letters, so "Fwd: x" gets a second
// prefix in front.
TEST(MailStrings, ForwardSubject)
{
    EXPECT_EQ(ForwardSubject(QStringLiteral("fw: x")), QStringLiteral("fw: x"));
    EXPECT_EQ(ForwardSubject(QStringLiteral("Fwd: x")), QStringLiteral("Fw: Fwd: x"));
    EXPECT_EQ(ForwardSubject(QStringLiteral("x")), QStringLiteral("Fw: x"));
}

// Leading blanks are skipped, and the colon is required, so "Rezerwacja" is no reply.
TEST(MailStrings, IsReplySubject)
{
    EXPECT_TRUE(IsReplySubject(QStringLiteral("  re: x")));
    EXPECT_TRUE(IsReplySubject(QStringLiteral("Odp: x")));
    EXPECT_TRUE(IsReplySubject(QStringLiteral("Re[3]: x")));
    EXPECT_FALSE(IsReplySubject(QStringLiteral("Fw: x")));
    EXPECT_FALSE(IsReplySubject(QStringLiteral("Rezerwacja")));
}

// The whole chain of reply and forward marks goes, with blanks allowed between "Re" and its
// bracket. An unclosed "RE[2" is ordinary text, but the blanks around the subject are still
// trimmed.
class Strip : public testing::TestWithParam<SubjectCase>
{
};
TEST_P(Strip, Prefixes)
{
    EXPECT_EQ(StripSubjectPrefixes(GetParam().in), GetParam().out) << qPrintable(GetParam().in);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Strip,
    testing::Values(SubjectCase{QStringLiteral("   "), QString()},
                    SubjectCase{QStringLiteral(" Re: FW: fwd:  odp: PD: Zażółć "), QStringLiteral("Zażółć")},
                    SubjectCase{QStringLiteral("Re[2]: Re [3]: Temat"), QStringLiteral("Temat")},
                    SubjectCase{QStringLiteral("RE[2 Temat "), QStringLiteral("RE[2 Temat")},
                    SubjectCase{QStringLiteral("Rekrutacja"), QStringLiteral("Rekrutacja")},
                    SubjectCase{QStringLiteral("Re:"), QString()}));

TEST(MailStrings, StripManyPrefixesDoesNotExhaustTheStack)
{
    // Builds 600,000 characters of prefixes, deep enough to overflow the stack if each prefix cost
    // one recursive call.
    QString s;
    for (int i = 0; i < 200000; ++i)
        s += QLatin1String("Re:");
    EXPECT_EQ(StripSubjectPrefixes(s + QLatin1String("x")), QStringLiteral("x"));
}

// The flag decides first: without it the index is 0 whatever the port. With it, 995 and 465 give
// 2, while 110 and 587 give 1.
TEST(MailStrings, EncryptionIndex)
{
    EXPECT_EQ(IncomingEncryptionIndex(false, 995), 0);
    EXPECT_EQ(IncomingEncryptionIndex(true, 995), 2);
    EXPECT_EQ(IncomingEncryptionIndex(true, 110), 1);
    EXPECT_EQ(OutgoingEncryptionIndex(true, 465), 2);
    EXPECT_EQ(OutgoingEncryptionIndex(true, 587), 1);
    EXPECT_EQ(OutgoingEncryptionIndex(false, 25), 0);
}

TEST(MailStrings, SanitizeFileName)
{
    // The ends are trimmed before the replacement, and each forbidden character becomes its own
    // underscore, so ">|" turns into two. Inner blanks, tabs and Polish letters stay.
    EXPECT_EQ(SanitizeFileName(QStringLiteral(" Re: Co? \"x\" <a>|b\\c/d* ")),
              QStringLiteral("Re_ Co_ _x_ _a__b_c_d_"));
    EXPECT_EQ(SanitizeFileName(QStringLiteral("    ")), QString());
    EXPECT_EQ(SanitizeFileName(QStringLiteral("Łódź\t1")), QStringLiteral("Łódź\t1"));
}

struct CheckCase
{
    QString text;
    bool valid;
};

class EMail : public testing::TestWithParam<CheckCase>
{
};
TEST_P(EMail, Valid)
{
    EXPECT_EQ(IsValidEMailAddress(GetParam().text), GetParam().valid) << qPrintable(GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, EMail,
    testing::Values(CheckCase{QStringLiteral("jan.kowalski@poczta.example.pl"), true},
                    CheckCase{QStringLiteral(" Jan <jan_k-1@ex.pl> "), true},
                    CheckCase{QStringLiteral("list@ex.pl?subject=Hej"), true},
                    CheckCase{QStringLiteral("jan@ex.pl."), false},
                    CheckCase{QStringLiteral("jan@localhost"), false},
                    CheckCase{QStringLiteral("jan.ex.pl"), false}, CheckCase{QStringLiteral("   "), false},
                    CheckCase{QStringLiteral("żółw@ex.pl"), true} /* "w@ex.pl" found inside */));

// Nine digits are needed, with blanks and a leading +48 allowed. Dashes and brackets fail even
// when the digit count is right.
class Phone : public testing::TestWithParam<CheckCase>
{
};
TEST_P(Phone, Valid)
{
    EXPECT_EQ(IsValidPhoneNumber(GetParam().text), GetParam().valid) << qPrintable(GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Cases, Phone,
                         testing::Values(CheckCase{QStringLiteral("+48 601 123 456"), true},
                                         CheckCase{QStringLiteral("601123456"), true},
                                         CheckCase{QStringLiteral("601-123-456"), false},
                                         CheckCase{QStringLiteral("(22) 1234567"), false},
                                         CheckCase{QStringLiteral("60112345"), false},
                                         CheckCase{QString(), false}));

class Url : public testing::TestWithParam<CheckCase>
{
};
TEST_P(Url, Valid)
{
    EXPECT_EQ(IsValidUrl(GetParam().text), GetParam().valid) << qPrintable(GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Cases, Url,
                         testing::Values(CheckCase{QStringLiteral("http://example.com"), true},
                                         CheckCase{QStringLiteral("zobacz www.onet.pl"), true},
                                         CheckCase{QStringLiteral("HTTPS://a.b:8080/x?y=1#z"), true},
                                         CheckCase{QStringLiteral("ftp://pliki.ex.pl/a"), true},
                                         CheckCase{QStringLiteral("http://localhost/"), false},
                                         CheckCase{QStringLiteral("javascript:alert(1)"), false},
                                         CheckCase{QStringLiteral("example.com"), false}));

TEST(MailStrings, ExtractEMailAddress)
{
    // The comma inside the quoted name must not be taken as the end of the first address.
    EXPECT_EQ(ExtractEMailAddress(QStringLiteral("\"Kowalski, Jan\" <jan@ex.pl>")),
              QStringLiteral("jan@ex.pl"));
    EXPECT_EQ(ExtractEMailAddress(QStringLiteral("ola@ex.pl")), QStringLiteral("ola@ex.pl"));
    EXPECT_EQ(ExtractEMailAddress(QString()), QString());
}

TEST(MailStrings, FileUrlToPath)
{
    // The third slash is the root of the path, so it stays, and %20 is decoded to a blank.
    EXPECT_EQ(FileUrlToPath(QStringLiteral("file:///home/ola/Obrazy/kot%201.png")),
              QStringLiteral("/home/ola/Obrazy/kot 1.png"));
    HangUpDialUp(); // nothing to hang up here; must not fail
}

} // namespace
