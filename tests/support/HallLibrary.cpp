// A stand-in for the hall's message library that records every call.
#include "HallLibrary.h"
#include "launcher/web/HallInterface.h"

#include <cstring>

namespace {

// Exports two C functions: one hands out a single static client, the other a pointer to the state
// which that client writes. Each client call appends its slot name and returns a value that is
// fixed or set beforehand in the state by the test. Calls pile up across uses, since nothing here
// resets the state.
HallTestState gState;

class RecordingClient : public Tivor::IClientProcMsgObject {
public:
    std::int32_t Start() override {
        gState.calls.push_back("start");
        return 1;
    }
    std::int32_t Connect(const char* argument) override {
        gState.calls.push_back("connect");
        // A null argument is recorded as empty text, because a std::string cannot be assigned from
        // a null pointer.
        gState.connectArgument = argument ? argument : "";
        return 1;
    }
    std::int32_t Reserved2() override {
        gState.calls.push_back("reserved2");
        return 0;
    }
    std::int32_t IsReady() override {
        gState.calls.push_back("ready");
        return gState.ready;
    }
    std::uint32_t Send(std::uint32_t bytes, const void* message) override {
        gState.calls.push_back("send");
        gState.lastByteCount = bytes;
        const std::uint8_t* p = static_cast<const std::uint8_t*>(message);
        // Copied during the call, so the record outlives the sender's buffer; message must hold at
        // least this many bytes.
        gState.lastMessage.assign(p, p + bytes);
        return gState.sendResult;
    }
    std::int32_t SetEventHandler(Tivor::IClientProcMsgEventHandler* handler) override {
        gState.calls.push_back("handler");
        gState.handler = handler;
        // The launcher must take every event quietly.
        if (handler != nullptr) {
            handler->OnEvent0(1);
            handler->OnEvent1(1, 2);
            handler->OnEvent2(3);
            handler->OnEvent3(4, 5, 6);
        }
        return 1;
    }
};

RecordingClient gClient;

} // namespace

extern "C" __attribute__((visibility("default"))) Tivor::IClientProcMsgObject* CreateClientProcMsgObject() {
    gState.calls.push_back("create");
    return gState.createFails ? nullptr : &gClient;
}

extern "C" __attribute__((visibility("default"))) HallTestState* HallTestRecord() { return &gState; }
