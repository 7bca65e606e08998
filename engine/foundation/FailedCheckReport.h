#pragma once
// The report text of a failed check, for a caller that shows the report itself.

#include <cstdint>
#include <string>

namespace kmr {

// The report ReportFailedCheck (Log.h) builds, routed nowhere: for a failure whose caller shows
// it in a box of its own (start-up, whose one fatal box carries it).
std::string FailedCheckReport(const std::string& condition, const std::string& file, int line,
                              const std::string& function, const std::string& info);

// How many checks failed in this process so far and were reported as such, on any thread (not
// those a restore took as its refusal, SavedValue.h): what a fuzzer traps on.
std::uint64_t FailedCheckCount();

} // namespace kmr
