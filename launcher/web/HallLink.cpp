/*
 * Connects the launcher to the QQ Game hall through the hall's own library and sends it binary
 * messages. createHallClient has to succeed first: it stores the client in a global that
 * sendToHall needs and that is not cleared here. sendToHall then lets buildHallMessage lay out the
 * values and texts in a fresh buffer and passes it on if the client reports ready.
 */
#include "launcher/web/HallLink.h"

#include "Common/Log.h"
#include "Common/StringEncoding.h"
#include "Platform/Library.h"
#include "launcher/web/HallInterface.h"

#include <cstring>
#include <memory>

namespace Tivor {

namespace {

// The launcher ignores every event from the hall.
class QQGameProcMsgEventHandler final : public IClientProcMsgEventHandler {
public:
    void OnEvent0(std::uint32_t) override {}
    void OnEvent1(std::uint32_t, std::uint32_t) override {}
    void OnEvent2(std::uint32_t) override {}
    void OnEvent3(std::uint32_t, std::uint32_t, std::uint32_t) override {}
};

// Kept for the whole run: the hall holds on to the client and the handler.
Library gHallLibrary;
IClientProcMsgObject* gHallClient = nullptr;
QQGameProcMsgEventHandler gHallEventHandler;

// Writes the low byte first and one byte at a time, so the target needs no alignment; 20 becomes
// 14 00 00 00 in hexadecimal.
void put32(_byte* at, _dword value) {
    for (int i = 0; i < 4; ++i)
        at[i] = _byte(value >> (8 * i));
}

// Only the low 16 bits are kept, which is enough for text lengths bounded by the 64 and 2048 byte
// buffers. The second length can fall on an odd offset.
void put16(_byte* at, _dword value) {
    at[0] = _byte(value);
    at[1] = _byte(value >> 8);
}

} // namespace

_dword buildHallMessage(_byte* buffer, _dword firstValue, _dword secondValue, StringPtr firstText,
                        StringPtr secondText) {
    // The returned count reaches past the texts, so the whole buffer is cleared to keep leftover
    // memory out of the message.
    std::memset(buffer, 0, cHallMessageBuffer);
    char first[64];
    char second[2048];
    _dword length1 = WideToUtf8(firstText.Str(), -1, first, sizeof first);
    _dword length2 = WideToUtf8(secondText.Str(), -1, second, sizeof second);
    // The 12 stands for the two 4-byte values and the two 2-byte lengths. Text lengths 3 and 5
    // give a body of 20: the second length is at offset 21, its text at 23, the end at 28 = 8 +
    // 20, and the count returned is 48.
    _dword body = length1 + length2 + 12;
    put32(buffer + 0, 3);
    put32(buffer + 4, body);
    // The second value comes before the first in the message, the reverse of the parameter order.
    put32(buffer + 8, secondValue);
    put32(buffer + 12, firstValue);
    put16(buffer + 16, length1);
    std::memcpy(buffer + 18, first, length1);
    put16(buffer + 18 + length1, length2);
    std::memcpy(buffer + 20 + length1, second, length2);
    // The hall is told twice the body size plus 8; the bytes after the texts are zero.
    return 2 * body + 8;
}

bool createHallClient(StringPtr argument, StringPtr libraryName) {
    if (gHallClient != nullptr)
        return true;
    // A library loaded by an earlier call that failed later on is used again, not loaded twice.
    if (!gHallLibrary.IsLoaded() && !gHallLibrary.Load(libraryName, true)) {
        LogTrace(u"[MC] Load QQGameProcMsgHelper library failed!");
        return false;
    }
    auto create = reinterpret_cast<CreateClientProcMsgObjectFunction>(gHallLibrary.Symbol("CreateClientProcMsgObject"));
    if (create == nullptr) {
        LogTrace(u"[MC] Load QQGameProcMsgHelper function failed!");
        return false;
    }
    IClientProcMsgObject* client = create();
    if (client == nullptr) {
        LogTrace(u"[MC] Create tencent client object failed!");
        return false;
    }
    gHallClient = client;
    LogTrace(u"[MC] Create tencent client object Success!");
    client->Start();
    // The handler is set before Connect, so an event raised while connecting already has a
    // receiver. Whether the link is up is asked for each message, through IsReady.
    client->SetEventHandler(&gHallEventHandler);
    char text[2048];
    WideToUtf8(argument.Str(), -1, text, sizeof text);
    client->Connect(text);
    return true;
}

bool sendToHall(_dword firstValue, _dword secondValue, StringPtr firstText, StringPtr secondText) {
    if (gHallClient == nullptr)
        return false;
    std::unique_ptr<_byte[]> message(new _byte[cHallMessageBuffer]);
    _dword bytes = buildHallMessage(message.get(), firstValue, secondValue, firstText, secondText);
    if (gHallClient->IsReady() == 0)
        return false;
    std::uint32_t result = gHallClient->Send(bytes, message.get());
    // Zero means success here, unlike IsReady, where zero means not ready.
    if (result == 0) {
        LogTrace(u"[MC] Send msg to tencent client success!");
        return true;
    }
    LogTrace(u"[MC] Send msg to tencent client failed! Error Code:%u", unsigned(result));
    return false;
}

} // namespace Tivor
