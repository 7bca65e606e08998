#pragma once
// Why the last core start-up stopped.

#include <string>

namespace kmr {

// The failed-check report of the step that stopped the last CoreMgr::Init (empty while none
// did). The core logs it but shows it nowhere: the caller's one fatal box for the failed
// start-up carries it.
const std::string& CoreInitFailureReport();

} // namespace kmr
