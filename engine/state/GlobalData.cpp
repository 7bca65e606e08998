#include "state/GlobalData.h"

#include <memory>

#include <pugixml.hpp>

#include "foundation/HelperXML.h"

namespace kmr::GlobalData {

namespace {

struct Holder {
    std::unique_ptr<pugi::xml_document> doc;
    bool changed = false;
};

// Never destroyed: a core left to static destruction still resets it from its destructor.
Holder& TheHolder() {
    static Holder* const holder = new Holder;
    return *holder;
}

} // namespace

pugi::xml_document& GetGlobalData() {
    Holder& holder = TheHolder();
    if (!holder.doc) {
        holder.doc = std::make_unique<pugi::xml_document>();
        // A first run has no file yet; the document then starts empty.
        NHelperXML::LoadFileFromWriteDirectory(*holder.doc, NHelperXML::GetGlobalVariablesFilepath());
    }
    holder.changed = true;
    return *holder.doc;
}

bool IsLoaded() { return TheHolder().doc != nullptr; }

bool IsChanged() { return TheHolder().changed; }

bool SaveGlobalData(bool force) {
    Holder& holder = TheHolder();
    if (!holder.doc || !(force || holder.changed)) return true;
    if (!NHelperXML::SaveFile(*holder.doc, NHelperXML::GetGlobalVariablesFilepath())) return false;
    holder.changed = false;
    return true;
}

void ResetGlobalData() {
    Holder& holder = TheHolder();
    holder.doc.reset();
    holder.changed = false;
}

} // namespace kmr::GlobalData
