// Entries of features this build does not carry yet. Each says so once in the trace log rather
// than passing quietly for done; callers that get a result get a failure.
#pragma once

namespace Tivor {

// Logs "[MC] Not available in this build: <feature>, <entry>" the first time the entry is reached
// since the last reset.
void ReportMissingFeature(const char16_t* feature, const char16_t* entry);
// Forgets what was reported (a new start in the same process).
void ResetMissingFeatureReports();

} // namespace Tivor
