// Queries of the process's surroundings: network address, special folders, environment numbers,
// the high-resolution clock, process and thread ids, the main thread, and a plain message box.
#pragma once

#include "Common/String.h"

namespace Tivor {

// "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X" of the Ethernet adapter that carries the host name's first
// IPv4 address; empty when there is none.
String MacAddress();

// The pieces MacAddress works from, so that the choice can be checked on any machine.
struct NetworkAdapter {
    String name;
    bool ethernet = false;    // wired Ethernet (not wireless, loopback or virtual point-to-point)
    _dword firstAddress = 0;  // first IPv4 address, network byte order; 0 when none
    _byte hardware[6] = {};
};
// The address text of the first Ethernet adapter whose first IPv4 address equals hostAddress
// (network byte order); empty when none matches.
String MatchAdapterAddress(const NetworkAdapter* adapters, _dword number, _dword hostAddress);
// The same over this machine's adapters: MacAddress for a host address found otherwise.
String AdapterAddressFor(_dword hostAddress);

// Special folders ('/' separated, no trailing separator); empty when unknown.
String UserProfileFolder();  // $HOME
String DesktopFolder();      // the XDG desktop folder
String LocalAppDataFolder(); // $XDG_DATA_HOME, else ~/.local/share
String LocalCacheFolder();   // $XDG_CACHE_HOME, else ~/.cache

// Environment variables of the process, inherited by child processes.
bool SetEnvironmentText(StringPtr name, StringPtr text);
bool SetEnvironmentNumber(StringPtr name, _dword value); // "%.8x"
bool GetEnvironmentText(StringPtr name, String& text);
bool GetEnvironmentNumber(StringPtr name, _dword& value); // read as hexadecimal

// High-resolution clock.
_qword PerformanceCounter();
_qword PerformanceFrequency();
float ElapsedMilliseconds(_qword start, _qword end);

_dword ProcessId();
_dword ThreadId();
// The error code of the thread's last failed system call, and the system's words for a code.
int LastSystemError();
String SystemErrorText(int code);
// The main thread is the one that created the main window; the storage layer and the I/O
// counters ask for it.
void RegisterMainThread();
bool IsMainThread();
void Sleep(_dword milliseconds);

// A message box: type holds the Win32 MB_ flags, the result is the Win32 button id. The window
// layer installs the real dialog; without one the box is written to standard error and answered
// with its default button.
using MessageBoxHandler = int (*)(StringPtr caption, StringPtr text, _dword type, void* owner);
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
int ShowMessage(StringPtr caption, StringPtr text, _dword type, void* owner = nullptr);

} // namespace Tivor
