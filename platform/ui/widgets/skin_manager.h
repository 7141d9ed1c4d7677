#pragma once

#include "platform/core/error.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <array>
#include <vector>

class QPainter;
class SkinIni;

// A list of square pictures of one size, addressed by index; what menus,
// tool bars, trees and grids draw their pictures from.
class TZvImageList
{
public:
    int Width() const { return FSize; }
    int Height() const { return FSize; }
    // Sets the edge length; clears the list when it changes.
    void SetSize(int size);
    int Count() const { return int(FImages.size()); }
    void Clear() { FImages.clear(); }

    // Adds a picture with its own transparency, brought to the list's size.
    void AddImage(const QImage &image);
    // Adds a picture whose pixels of exactly `transparent` are clear.
    void AddMasked(const QImage &image, QColor transparent);
    // Adds a picture and its mask: black opaque, white clear, grey between.
    void AddWithMask(const QImage &picture, const QImage &mask);

    // Picture `index`; a null image outside the list.
    QImage Image(int index) const;
    // The mask of picture `index` as the cache stores it.
    QImage Mask(int index) const;
    QIcon Icon(int index) const;
    void Draw(QPainter &painter, int x, int y, int index) const;

private:
    int FSize = 16;
    std::vector<QImage> FImages; // ARGB32, FSize x FSize
};

// The error of a skin that cannot be loaded; shown like any other error.
class ESkinError : public zv::Error
{
public:
    explicit ESkinError(const QString &message) : zv::Error(0, message) {}
};

// Loads a skin ("Skin.ini" and its pictures) into the fourteen image lists the
// main window owns. Lists are loaded from the picture files once and then from
// two strip pictures ("bitmap.dat", "mask.dat") per list kept in CacheFolder.
class TZvSkinMgr : public QObject
{
    Q_OBJECT
public:
    enum ListId {
        Sections,
        Toolbar,
        Menu,
        MailFolders,
        MsgStatus,
        Contacts,
        Invitation,
        NewMail,
        CheckMail,
        MailTask,
        Calendar,
        Anniversaries,
        Safe,
        Settings,
        ListCount
    };
    // The section of "Skin.ini" (and subfolder) of each list, in load order.
    static QString SectionName(ListId list);

    explicit TZvSkinMgr(QObject *parent = nullptr);

    bool Active() const { return FActive; }
    QString ConfigFile() const { return FConfigFile; }

    // The image-list references, all unset at first; an unset list is skipped.
    TZvImageList *SectionImages = nullptr;
    TZvImageList *ToolbarImages = nullptr;
    TZvImageList *MenuImages = nullptr;
    TZvImageList *MailFolderImages = nullptr;
    TZvImageList *MsgStatusImages = nullptr;
    TZvImageList *ContactImages = nullptr;
    TZvImageList *InvitationImages = nullptr;
    TZvImageList *NewMailImages = nullptr;
    TZvImageList *CheckMailImages = nullptr;
    TZvImageList *MailTaskImages = nullptr;
    TZvImageList *CalendarImages = nullptr;
    TZvImageList *AnniversImages = nullptr;
    TZvImageList *SafeImages = nullptr;
    TZvImageList *SettingsImages = nullptr;
    TZvImageList *&List(ListId list);

    // Where the strips of a skin are kept (a folder per skin below it). The
    // program folder is never written, so this defaults to the user's cache
    // folder.
    QString CacheFolder() const { return FCacheFolder; }
    void SetCacheFolder(const QString &folder) { FCacheFolder = folder; }

    // Loads every list from the skin described by `path` ("Skin.ini"). Throws
    // ESkinError "Nie można odczytać pliku %s" for a picture that is missing
    // or unreadable; the lists loaded before it keep their pictures.
    void LoadSkin(const QString &path);

    // program folder + "Skins/" + name + "/Skin.ini".
    static QString SkinConfigPath(const QString &programFolder, const QString &skinName);
    // Whether applying `path` has to load it: the file exists and a reload is
    // forced, no skin is active or another file is loaded.
    bool NeedsLoad(const QString &path, bool force) const;
    // The warning for a skin whose "Skin.ini" is missing, with its name.
    static QString MissingSkinMessage(const QString &skinName);

    // The strip folder of one list of the loaded skin.
    QString StripFolder(ListId list) const;

signals:
    void skinLoaded();

private:
    void LoadList(const SkinIni &ini, ListId list);
    void LoadFromFiles(const SkinIni &ini, ListId list, TZvImageList &images, int size);
    [[nodiscard]] bool LoadFromStrips(const SkinIni &ini, ListId list, TZvImageList &images, int size);
    void WriteStrips(ListId list, const TZvImageList &images) const;

    bool FActive = false;
    QString FConfigFile;
    QString FSkinFolder; // with a trailing '/'
    QString FCacheFolder;
    QString FStripRoot; // FCacheFolder + a folder for the loaded skin
};

// Picture `index` of `images` for a button: the connected areas of the
// top-left pixel's colour reached from the four corners become `buttonFace`.
QPixmap AssignSkinImage(const TZvImageList &images, int index, const QColor &buttonFace);
