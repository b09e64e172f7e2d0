// Inside the gtk backend: GDK key values as virtual keys, and virtual keys as the X key names that
// global hot keys are grabbed by.
#pragma once

#include "Common/Base.h"

#include <gdk/gdk.h>

#include <string>

namespace Tivor::WindowInternal {

// The virtual key (VK_*) of a GDK key value; 0 when it has none.
_dword VirtualKey(guint keyval);
// The X key name of a virtual key ("a", "F12", "Page_Up"); empty when there is none.
std::string KeyName(_dword virtualKey);
// The accelerator text of a combination of MOD_* modifiers and a virtual key ("<Control><Alt>a");
// empty when the key has no name.
std::string Accelerator(_dword modifiers, _dword virtualKey);

} // namespace Tivor::WindowInternal
