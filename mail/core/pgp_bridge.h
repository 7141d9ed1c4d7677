#pragma once

#include <QString>
#include <QStringList>

// The optional PGP plug-in: a shared library with the entry points PGPInit,
// PGPDecode, PGPEncode and PGPSign (C calling convention, results int). The
// body text travels in a ZvPgpText: the plug-in reads Data/Size (UTF-8, lines
// joined by LF) and replaces the text in place by calling Set.
extern "C" {
struct ZvPgpText
{
    const char *Data;
    unsigned long Size;
    void *Owner;
    void (*Set)(struct ZvPgpText *text, const char *data, unsigned long size);
};
typedef int (*TPGPInit)(void);
typedef int (*TPGPDecode)(struct ZvPgpText *lines);
typedef int (*TPGPEncode)(struct ZvPgpText *lines, unsigned char sign, const char *recipients,
                          const char *sender);
typedef int (*TPGPSign)(struct ZvPgpText *lines, const char *sender);
}

// The plug-in's place: "plugins/pgp.so" in the program folder, by absolute
// path. A portable installation, whose folder anyone with the medium can
// write to, loads one only where [Internal] PGPLibrary of the program INI
// names it (empty: none).
QString PGPLibraryPath();

// Loads the plug-in once (an already loaded one is freed first); without a
// file, with an entry point missing, or when it cannot be loaded, the actions
// stay hidden. Nothing reaches the user.
void LoadPGPModule(const QString &absolutePath);
void UnloadPGPModule();
// The plug-in is loaded and its PGPInit answered yes (low byte non-zero).
bool PGPAvailable();
bool PGPModuleLoaded();

// Each returns 0 and leaves the lines alone without the plug-in; otherwise
// the plug-in's result.
int DecodePGPText(QStringList &lines);
int EncodePGPText(QStringList &lines, bool sign, const QString &recipients, const QString &sender);
int SignPGPText(QStringList &lines, const QString &sender);
