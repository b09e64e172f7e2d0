// The log files: the file sink and the pair of files named after the program.
#pragma once

#include "Common/Log.h"

namespace Tivor {

// Writes the text as UTF-16LE (and "\r\n" for a line end) to the File* context; a null or closed
// file writes nothing, and failed writes are ignored.
void FileSink(const char16_t* text, void* context, _dword lineEnd);

// Both channels write to their own file in the working folder, "<program>-<suffix>-[Trace].log"
// and "[Error].log" (LogFilePath), emptied and begun with the UTF-16LE byte-order mark. Files
// opened before are closed first; a channel whose file cannot be created keeps its sink.
bool OpenLogFiles(StringPtr suffix);

} // namespace Tivor
