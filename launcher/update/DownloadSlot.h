// The launcher's auxiliary transfers: the main slot (self-update, server information, plug-in
// installer), the hall slot, the channel report and the digest text.
#pragma once

#include "Common/DateTime.h" // the launcher's millisecond clock, TickCount

#include "Common/Array.h"
#include "Common/ByteBuffer.h"
#include "Common/String.h"
#include "launcher/update/StallClock.h"

namespace Tivor {

class Thread;

// What a main-slot transfer is for.
enum DownloadPurpose : _int {
    cPurposeNone = -1,
    cPurposePlugin = 2,     // the plug-in installer
    cPurposeServerInfo = 3, // the server information
    cPurposeLauncher = 5,   // the new launcher program
};


// What every transfer slot holds: the running transfer, its progress, the bytes so far and the
// file they are saved to.
struct TransferSlot {
    TransferSlot() = default;
    TransferSlot(const TransferSlot&) = delete;
    TransferSlot& operator=(const TransferSlot&) = delete;
    ~TransferSlot();

    Thread* transfer = nullptr;
    volatile float progress = 0;
    ByteBuffer received;
    String targetFile;
};

// Decides whether a finished body may be saved (a program nobody vouches for is not kept).
using BodyCheck = bool (*)(const ByteBuffer& body);

struct DownloadSlot : TransferSlot {
    _int purpose = cPurposeNone;
    BodyCheck accept = nullptr; // the plug-in installer's check; none = every body is saved
    StallClock stall; // only the self-update gives up on a stall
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
struct HallSlot : TransferSlot {};


// Closes and deletes the running transfer, if any; the body stays.
void endTransfer(TransferSlot& slot);

// Called from the idle step of the message loops; true when the slot's transfer is finished for
// its purpose. A transfer that has ended is closed, and the plug-in installer's and the new
// program's bodies are saved to the target. now is the millisecond clock.
bool pollAndFinish(DownloadSlot& slot, _dword now);
bool pollAndFinish(DownloadSlot& slot);

// A one-shot request to a channel address (3 s limit); the answer is discarded.
void report(StringPtr url);
// The body of a short request (3 s limit) as text in the system code page, at most 1023 characters.
String fetchText(StringPtr url);
// Starts the plug-in installer download on the main slot unless the target already exists. The
// body is saved, as a program, only when accept takes it.
void startPluginDownload(DownloadSlot& slot, StringPtr url, StringPtr targetFile, BodyCheck accept);
void startHallDownload(HallSlot& slot, StringPtr url, StringPtr targetFile);
// True once when the hall download has ended (its body saved to the stored target).
bool pollHall(HallSlot& slot);

} // namespace Tivor
