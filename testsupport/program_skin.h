#pragma once

#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/skin_manager.h"
#include "testsupport/test_env.h"

#include <QPixmap>
#include <QTemporaryDir>

#include <array>

namespace zv::test {

// One of the program's skins loaded as the main window loads it, and given
// to the dialogs' picture source for the object's lifetime (screenshots).
class ProgramSkin
{
public:
    explicit ProgramSkin(const QString &name = QStringLiteral("Crayon"))
    {
        for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
            FSkins.List(TZvSkinMgr::ListId(i)) = &FImages[size_t(i)];
        FSkins.SetCacheFolder(FCache.path());
        FSkins.LoadSkin(TZvSkinMgr::SkinConfigPath(programDir(), name));
        zv::ui::setSkinImageSource([this](const QString &list, int index) {
            for (int i = 0; i < TZvSkinMgr::ListCount; ++i)
                if (TZvSkinMgr::SectionName(TZvSkinMgr::ListId(i)) == list)
                    return QPixmap::fromImage(FImages[size_t(i)].Image(index));
            return QPixmap();
        });
    }
    ~ProgramSkin() { zv::ui::setSkinImageSource(nullptr); }
    ProgramSkin(const ProgramSkin &) = delete;
    ProgramSkin &operator=(const ProgramSkin &) = delete;

private:
    TZvSkinMgr FSkins;
    std::array<TZvImageList, TZvSkinMgr::ListCount> FImages;
    QTemporaryDir FCache;
};

} // namespace zv::test
