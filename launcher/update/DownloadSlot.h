// The launcher's auxiliary transfers: the main slot (self-update, server information, plug-in
// installer), the hall slot, the channel report and the digest text.
#pragma once

#include "Common/Array.h"
#include "Common/ByteBuffer.h"
#include "Common/String.h"

namespace Tivor {

class Thread;

// What a main-slot transfer is for.
enum DownloadPurpose : _int {
    cPurposeNone = -1,
    cPurposePlugin = 2,     // the plug-in installer
    cPurposeServerInfo = 3, // the server information
    cPurposeLauncher = 5,   // the new launcher program
};

// A progress standing this long at 0 or 0.5 is a stall that only the self-update gives up on.
inline constexpr _dword cStallMilliseconds = 5000;

struct DownloadSlot {
    DownloadSlot() = default;
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;
    ~DownloadSlot();

    Thread* transfer = nullptr;
    volatile float progress = 0;
    ByteBuffer received;
    String targetFile;
    _int purpose = cPurposeNone;
    _dword stallSince = 0;
    // Server information.
    String status;
    String userText;
    String imFlag;
    String imText;
    String currentServer;
    String userText2;
    Array<String> serverNames;
    Array<String> serverAddresses;
};

// The hall program's download, independent of the main slot.
struct HallSlot {
    HallSlot() = default;
    HallSlot(const HallSlot&) = delete;
    HallSlot& operator=(const HallSlot&) = delete;
    ~HallSlot();

    Thread* transfer = nullptr;
    volatile float progress = 0;
    ByteBuffer received;
    String targetFile;
};

// The launcher's millisecond clock.
_dword TickCount();

// Closes and deletes the running transfer, if any; the body stays.
void endTransfer(DownloadSlot& slot);
void endTransfer(HallSlot& slot);

// Called from the idle step of the message loops; true when the slot's transfer is finished for
// its purpose. now is the millisecond clock.
bool poll(DownloadSlot& slot, _dword now);
bool poll(DownloadSlot& slot);

// A one-shot request to a channel address (3 s limit); the answer is discarded.
void report(StringPtr url);
// The body of a short request (3 s limit) as text in the system code page, at most 1023 characters.
String fetchText(StringPtr url);
// Starts the plug-in installer download on the main slot unless the target already exists.
void startPluginDownload(DownloadSlot& slot, StringPtr url, StringPtr targetFile);
void startHallDownload(HallSlot& slot, StringPtr url, StringPtr targetFile);
// True once when the hall download has ended (its body saved to the stored target).
bool pollHall(HallSlot& slot);

} // namespace Tivor
