/*
 * Joins each feature and entry into one key and searches the keys already kept before logging.
 */
#include "launcher/app/MissingFeature.h"

#include "Common/Array.h"
#include "Common/Log.h"
#include "Common/String.h"

namespace Tivor {

namespace {

Array<String> gReported;

} // namespace

void ReportMissingFeature(const char16_t* feature, const char16_t* entry) {
    // One entry name under two features makes two keys, so both get logged.
    String key = String(feature) + u", " + entry;
    for (const String& reported : gReported)
        if (reported == key)
            return;
    LogTrace(u"[MC] Not available in this build: %ls", key.Str());
    gReported.Append(key);
}

void ResetMissingFeatureReports() { gReported.Clear(true); }

} // namespace Tivor
