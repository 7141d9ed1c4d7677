#pragma once

#include "platform/ui/widgets/skin_images.h"
#include "platform/ui/widgets/skin_manager.h"
#include "testsupport/test_env.h"

#include <QPixmap>
#include <QTemporaryDir>

#include <array>

namespace zv::test {

// A skin of the program folder loaded as the main window loads it; its
// pictures answer zv::ui::skinImage while this lives. Header only: a GUI
// test links the widgets library itself.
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
    std::array<TZvImageList, TZvSkinMgr::ListCount> &Images() { return FImages; }

private:
    TZvSkinMgr FSkins;
    std::array<TZvImageList, TZvSkinMgr::ListCount> FImages;
    QTemporaryDir FCache;
};

} // namespace zv::test
