// Writes the identity template "Zarvo.new" from the table definitions.
#include "datastore/identity_database.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Zarvo.new>\n", argv[0]);
        return 2;
    }
    QString error;
    if (!WriteIdentityTemplate(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(error));
        return 1;
    }
    return 0;
}
