#include "launcher/app/SelfUpdate.h"

namespace Tivor {

void runUpdateCheck() {}

void installCopy() {}

} // namespace Tivor
