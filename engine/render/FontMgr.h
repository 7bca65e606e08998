#pragma once
// The pool of fonts under "Fonts/" (ttf, otf), shared by project path. Fonts count no bytes of
// their own: the font file's cached stream is counted by the stream loader.
//
//   std::shared_ptr<Font> font = CFontMgr::GetInstance().GetResource(NFilepath(L"/Fonts/a.ttf"),
//                                                                    StreamLifetime::temporary);

#include "foundation/Singleton.h"
#include "render/Font.h"
#include "render/ResourceMgrAbstract.h"

namespace kmr {

class CFontMgr : public CResourceMgrAbstract<CFontMgr, Font>, public CoreUtility::Singleton<CFontMgr> {
public:
    CFontMgr();
    ~CFontMgr() override;
    const ExtensionSet& GetSupportedExtensions() override;

    // Fetches a font file ahead of use and loads it into the pool once it is there: no value
    // when the caller may go on (already pooled, or read now outside play mode), 19 while a
    // background fetch runs, 12 for an empty path or without a novel state. Engine thread.
    std::optional<CommandResult> PrefetchFont(const NFilepath& path, StreamLifetime lifetime) {
        return PrefetchResource(path, lifetime);
    }
};

} // namespace kmr
