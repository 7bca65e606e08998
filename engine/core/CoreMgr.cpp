#include "core/CoreMgr.h"

#include "state/VNState.h"

namespace kmr {

CoreMgr::CoreMgr(CoreApp::MyAppAbstract* app) : _app(app) {}

CoreMgr::~CoreMgr() {
    vnstates.clear();
    DropEventFunctionQueues();
}

} // namespace kmr
