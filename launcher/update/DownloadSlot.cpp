#include "launcher/update/DownloadSlot.h"

#include "Common/Compression.h"
#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/File.h"
#include "Platform/FileReplace.h"
#include "Platform/Http.h"
#include "Platform/Thread.h"
#include "launcher/update/TransferLimits.h"


namespace Tivor {

namespace {

void closeThread(Thread*& transfer) {
    if (transfer == nullptr)
        return;
    transfer->Close();
    delete transfer;
    transfer = nullptr;
}

// Writes the body to the target, logs the result and forgets the target.
void saveBody(const ByteBuffer& body, String& targetFile) {
    bool saved = SaveFile(targetFile, body);
    LogTrace(u"[MC] Save file to %ls, %d", targetFile.Str(), int(saved));
    targetFile = String();
}

_qword gProgramLimit = cDefaultProgramLimit;

// A transfer the HTTP layer refused (too large, another scheme): nothing of it is saved.
bool refusedTransfer(TransferSlot& slot) {
    if (slot.transfer == nullptr || AtomicRead(&slot.progress) != cTransferRefused)
        return false;
    closeThread(slot.transfer);
    AtomicExchange(&slot.progress, 0.0f);
    slot.received.Reset();
    LogTrace(u"[MC] Download refused, nothing saved to %ls", slot.targetFile.Str());
    slot.targetFile = String();
    return true;
}

} // namespace

_qword programDownloadLimit() { return gProgramLimit; }
void setProgramDownloadLimit(_qword bytes) { gProgramLimit = bytes != 0 ? bytes : cDefaultProgramLimit; }

TransferSlot::~TransferSlot() { closeThread(transfer); }

void endTransfer(TransferSlot& slot) { closeThread(slot.transfer); }

bool pollAndFinish(DownloadSlot& slot, _dword now) {
    if (slot.transfer == nullptr)
        return false;
    if (refusedTransfer(slot)) {
        slot.stall.Reset();
        // Ended for good: the self-update and the server information stop waiting.
        return slot.purpose != cPurposePlugin;
    }
    float progress = AtomicRead(&slot.progress);
    // The transfer keeps running through a stall; only the self-update stops waiting for it.
    if (progress < 1.0f)
        return slot.stall.StoodStill(progress, now) && slot.purpose == cPurposeLauncher;

    closeThread(slot.transfer);
    AtomicExchange(&slot.progress, 0.0f);
    slot.stall.Reset();
    if (slot.purpose != cPurposePlugin && slot.purpose != cPurposeLauncher)
        return true;
    // The plug-in installer may come packed; one that does not unpack, or would unpack past the
    // bound, is not saved as a program.
    if (slot.purpose == cPurposePlugin &&
        (UnpackedSize(slot.received.Data(), slot.received.Size()) > gProgramLimit || !Decompress(slot.received))) {
        LogTrace(u"[MC] Plugin file %ls does not unpack", slot.targetFile.Str());
        slot.targetFile = String();
    }
    if (slot.purpose == cPurposePlugin && !slot.targetFile.IsEmpty() && slot.accept != nullptr &&
        !slot.accept(slot.received)) {
        LogTrace(u"[MC] Plugin file %ls refused", slot.targetFile.Str());
        slot.targetFile = String();
    }
    if (slot.purpose == cPurposePlugin && !slot.targetFile.IsEmpty()) {
        // The installer is a program: it is saved runnable.
        String saved = slot.targetFile;
        saveBody(slot.received, slot.targetFile);
        MakeExecutable(saved);
    } else if (!slot.targetFile.IsEmpty()) {
        saveBody(slot.received, slot.targetFile);
    }
    // The plug-in step watches for the saved file instead.
    return slot.purpose == cPurposeLauncher;
}

bool pollAndFinish(DownloadSlot& slot) { return pollAndFinish(slot, TickCount()); }

void report(StringPtr url) {
    if (url.IsEmpty())
        return;
    LogTrace(u"[MC] Report to url %ls", url.Str());
    ByteBuffer answer;
    DownloadToMemory(url, &answer, 3000, nullptr, 0, -1, nullptr, StringPtr(), cTextAnswerLimit);
}

String fetchText(StringPtr url) {
    LogTrace(u"[MC] Start download mc md5 from %ls", url.Str());
    ByteBuffer body;
    volatile float progress = 0;
    DownloadToMemory(url, &body, 3000, &progress, 0, -1, nullptr, StringPtr(), cTextAnswerLimit);
    // A failed request or an empty answer leaves no bytes at all.
    if (body.Size() == 0)
        return String();
    char16_t text[1024];
    _dword written = AnsiToWide(reinterpret_cast<const char*>(body.Data()), int(body.Size()), text, 1024);
    text[written < 1024 ? written : 1023] = 0;
    return String(text);
}

void startPluginDownload(DownloadSlot& slot, StringPtr url, StringPtr targetFile, BodyCheck accept) {
    if (url.IsEmpty())
        return;
    if (!targetFile.IsEmpty() && FileExists(targetFile)) {
        LogTrace(u"[MC] Plugin file exists %ls", targetFile.Str());
        return;
    }
    closeThread(slot.transfer);
    slot.targetFile = targetFile;
    AtomicExchange(&slot.progress, 0.0f);
    slot.stall.Reset();
    slot.received.Reset();
    slot.purpose = cPurposePlugin;
    slot.accept = accept;
    LogTrace(u"[MC] Start download plugin from %ls", url.Str());
    slot.transfer = DownloadToMemory(url, &slot.received, 0, &slot.progress, 0, -1, nullptr, StringPtr(), gProgramLimit);
}

void startHallDownload(HallSlot& slot, StringPtr url, StringPtr targetFile) {
    if (url.IsEmpty())
        return;
    DeleteFile(targetFile);
    slot.targetFile = targetFile;
    closeThread(slot.transfer);
    slot.received.Reset();
    AtomicExchange(&slot.progress, 0.0f);
    LogTrace(u"[MC] Start download hall from %ls", url.Str());
    slot.transfer = DownloadToMemory(url, &slot.received, 0, &slot.progress, 0, -1, nullptr, StringPtr(), gProgramLimit);
}

bool pollHall(HallSlot& slot) {
    if (refusedTransfer(slot))
        return true;
    if (slot.transfer == nullptr || AtomicRead(&slot.progress) < 1.0f)
        return false;
    closeThread(slot.transfer);
    AtomicExchange(&slot.progress, 0.0f);
    if (!slot.targetFile.IsEmpty())
        saveBody(slot.received, slot.targetFile);
    return true;
}

} // namespace Tivor
