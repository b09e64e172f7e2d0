#include "launcher/app/SelfUpdate.h"

#include "launcher/app/MissingFeature.h"

namespace Tivor {

void runUpdateCheck() { ReportMissingFeature(u"self-update", u"runUpdateCheck"); }

void installCopy() { ReportMissingFeature(u"self-update", u"installCopy"); }

} // namespace Tivor
