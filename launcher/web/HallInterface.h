// The call shape of the QQ Game hall's message library: the object that CreateClientProcMsgObject
// returns and the event handler the launcher gives it. Only the slots the launcher uses are named.
#pragma once

#include <cstdint>

namespace Tivor {

// Events from the hall, in slot order.
class IClientProcMsgEventHandler {
public:
    virtual void OnEvent0(std::uint32_t a) = 0;
    virtual void OnEvent1(std::uint32_t a, std::uint32_t b) = 0;
    virtual void OnEvent2(std::uint32_t a) = 0;
    virtual void OnEvent3(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;

protected:
    ~IClientProcMsgEventHandler() = default;
};

// The hall's client object; the launcher never releases it.
class IClientProcMsgObject {
public:
    virtual std::int32_t Start() = 0;                                             // slot 0
    virtual std::int32_t Connect(const char* argument) = 0;                       // slot 1
    virtual std::int32_t Reserved2() = 0;                                         // slot 2, unused
    virtual std::int32_t IsReady() = 0;                                           // slot 3
    virtual std::uint32_t Send(std::uint32_t bytes, const void* message) = 0;    // slot 4
    virtual std::int32_t SetEventHandler(IClientProcMsgEventHandler* handler) = 0; // slot 5

protected:
    ~IClientProcMsgObject() = default;
};

using CreateClientProcMsgObjectFunction = IClientProcMsgObject* (*)();

} // namespace Tivor
