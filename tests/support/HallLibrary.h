// What the stand-in hall library records, read by the tests through HallTestRecord.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HallTestState {
    std::vector<std::string> calls;   // slot names in call order
    std::string connectArgument;
    std::vector<std::uint8_t> lastMessage; // the bytes handed to Send, as many as it was told
    std::uint32_t lastByteCount = 0;
    void* handler = nullptr;
    // Behaviour the test chooses.
    bool createFails = false;
    std::int32_t ready = 1;
    std::uint32_t sendResult = 0;
};

using HallTestRecordFunction = HallTestState* (*)();
