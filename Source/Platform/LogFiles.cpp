#include "Platform/LogFiles.h"

#include "Platform/File.h"

namespace Tivor {

namespace {

// The log files live until the process ends, so a late line never meets a destroyed object.
File* gLogFiles[2] = {_null, _null}; // trace, error

// Creates one log file (missing folders too, read-only flag cleared, emptied) and writes the mark.
bool CreateLogFile(File& file, StringPtr path) {
    if (!file.Create(path))
        return false;
    static const _byte cByteOrderMark[2] = {0xFF, 0xFE};
    file.Write(cByteOrderMark, 2);
    return true;
}

} // namespace

void FileSink(const char16_t* text, void* context, _dword lineEnd) {
    File* file = static_cast<File*>(context);
    if (file == _null || !file->IsOpen())
        return;
    // Failed writes are ignored: a full disk must not stop the program.
    if (text) {
        _dword length = Text::Length(text);
        if (length)
            file->Write(text, length * 2);
    }
    if (lineEnd)
        file->Write(u"\r\n", 4);
}

bool OpenLogFiles(StringPtr suffix) {
    String folder = CurrentDirectory();
    String baseName = LogBaseName(ProgramPath());
    LogSink sinks[2];
    void* contexts[2];
    GetLogSinks(&sinks[0], &contexts[0], &sinks[1], &contexts[1]);
    bool opened = true;
    for (int channel = 0; channel < 2; ++channel) {
        if (gLogFiles[channel] == _null)
            gLogFiles[channel] = new File;
        File* file = gLogFiles[channel];
        // The channel's previous file is closed first; a failed creation leaves the sink as it was.
        if (sinks[channel] == FileSink && contexts[channel] != _null)
            static_cast<File*>(contexts[channel])->Close();
        file->Close();
        if (CreateLogFile(*file, LogFilePath(folder, baseName, suffix, channel == 1))) {
            sinks[channel] = FileSink;
            contexts[channel] = file;
        } else {
            opened = false;
        }
    }
    SetLogSinks(sinks[0], contexts[0], sinks[1], contexts[1]);
    return opened;
}

} // namespace Tivor
