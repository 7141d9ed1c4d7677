/* A PGP plug-in for the tests: "armours" the text by framing it, and
   records the recipients and sender in the text. Variants by macro:
   NO_SIGN leaves out PGPSign, INIT_RESULT sets what PGPInit answers,
   REFUSE makes encoding and signing fail without touching the text. */
#include <stdio.h>
#include <string.h>

struct ZvPgpText
{
    const char *Data;
    unsigned long Size;
    void *Owner;
    void (*Set)(struct ZvPgpText *text, const char *data, unsigned long size);
};

#ifndef INIT_RESULT
#define INIT_RESULT 1
#endif

static char buffer[1 << 16];

static int frame(struct ZvPgpText *t, const char *head, const char *what)
{
#ifdef REFUSE
    (void)t; (void)head; (void)what;
    return 0;
#else
    int n = snprintf(buffer, sizeof buffer, "-----BEGIN %s-----\n%s\n%.*s\n-----END %s-----", head, what,
                     (int)t->Size, t->Data, head);
    if (n < 0 || (unsigned long)n >= sizeof buffer)
        return 0;
    t->Set(t, buffer, (unsigned long)n);
    return 1;
#endif
}

int PGPInit(void) { return INIT_RESULT; }

int PGPDecode(struct ZvPgpText *t) { return frame(t, "DECODED", ""); }

int PGPEncode(struct ZvPgpText *t, unsigned char sign, const char *recipients, const char *sender)
{
    char what[1024];
    snprintf(what, sizeof what, "sign=%d to=%s from=%s", sign, recipients, sender);
    return frame(t, "PGP MESSAGE", what);
}

#ifndef NO_SIGN
int PGPSign(struct ZvPgpText *t, const char *sender)
{
    char what[512];
    snprintf(what, sizeof what, "from=%s", sender);
    return frame(t, "PGP SIGNED MESSAGE", what);
}
#endif
