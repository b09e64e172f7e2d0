// Texts the launcher shows from more than one place.
#pragma once

namespace Tivor {

// The IM window's title and the IM menu's caption at the start of a pass.
inline constexpr char16_t cIMWindowTitle[] = u"VIP专线";

} // namespace Tivor
