#include "render/FontMgr.h"

#include "foundation/Log.h"

namespace kmr {

CFontMgr::CFontMgr() : CResourceMgrAbstract(ReleaseOrder::fonts) {}

CFontMgr::~CFontMgr() {
    // First, while the whole manager stands: a completion may be loading into it.
    CloseFetchGate();
    PrintPool();
    KMR_LOG_INFO(L"[~CFontMgr] DESTRUCTION COMPLETE");
}

const ExtensionSet& CFontMgr::GetSupportedExtensions() {
    static const ExtensionSet extensions{L"ttf", L"otf"};
    return extensions;
}

} // namespace kmr
