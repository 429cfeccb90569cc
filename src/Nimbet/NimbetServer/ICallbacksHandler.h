#pragma once
// The callbacks a client hands a session instance, through which a running
// service call reports its progress and asks whether to stop. The client
// layer implements it (above the server half, through the in-process
// bridge); the server half only looks callbacks up by name and performs
// them, on the thread that runs the call.
//
// Names asked for: "NIMBETIsProcessStopped" (performed with no data; a
// non-zero result stops the transfer) and "NIMBETProgressUpdate" (performed
// with the address of a QZSProgressRecord).
//
// Ownership: the handler and its callbacks stay the client's; they must
// outlive every call of the session instance they were set on.

#include <cstdint>

// The record handed to "NIMBETProgressUpdate".
struct QZSProgressRecord {
    std::int32_t iSize = sizeof(QZSProgressRecord);  // 16
    std::int64_t lProgress = 0;
};
static_assert(sizeof(QZSProgressRecord) == 16);

class IQZSCallback {
public:
    virtual ~IQZSCallback() = default;
    // Performs the callback; `data` is the callback's own record or null.
    virtual long Perform(void* data) = 0;
};

class ICallbacksHandler {
public:
    virtual ~ICallbacksHandler() = default;
    // The callback of `name`, or null when the client has none.
    virtual IQZSCallback* GetCallback(char const* name) = 0;
};
