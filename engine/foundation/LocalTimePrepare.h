#pragma once
// The local time's first use reads the whole time-zone index (a walk of the system's zone
// folder, milliseconds long). Done ahead on another thread, it leaves the first save's date,
// formatted on the engine thread, as cheap as every later one.

namespace NHelper {

// Loads the time-zone index and the system's own zone. Any thread; a failure is left for the
// formatting to report as it always has.
void PrepareLocalTime();

} // namespace NHelper
