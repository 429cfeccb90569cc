#pragma once
// The request types made from a row each: a row names the request element
// and its keys, the answer element and its keys, and the values they carry;
// its elements are CKWD<Name>Request and CKWD<Name>Response (KWDRowElement.h),
// which the factory makes by name (CKWDMessageElement) wherever
// KWD_REQUEST_TYPES lists the row. The daemon answers a request type where
// its table of handlers binds the request element to a handler
// (CKWDPRVController.cpp).
//
// A row's wire is every element's: "<Name>Request" inside "RequestBase",
// "<Name>Response" inside "ResponseBase", each holding its keys in the
// row's order. Peers and stored files read those bytes: a row's names and
// order never change once released.

#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "KeywardProtocol/KWDRowElement.h"

// The command guard's question to the daemon after it laid an approved
// program's rules on a thread, and the daemon's answer: whether the
// thread's seccomp filter chain, read by the daemon from outside the
// process, holds the guard's filter of the preload type as its newest in a
// chain of the filters counted.
//
// The thread only picks which thread of the caller is read: the caller is
// the process the daemon finds holding the connection, never one the
// request names.
struct KWDGuardLayRow {
    struct Question {
        int threadId = 0;  // the laying thread as its own pid namespace numbers it
        int preloadType = 0;
        int filters = 0;
    };
    struct Answer {
        enum EVerdict : int {
            VERDICT_LAID = 0,  // the guard's filter is the thread's newest, counted as asked
            VERDICT_NOT_LAID =
                1,               // it is not, the count differs, or the thread is not the caller's
            VERDICT_UNREAD = 2,  // the daemon cannot read filter chains here
        };
        int verdict = VERDICT_UNREAD;
        // What the daemon read; any other number received reads as unread.
        EVerdict Verdict() const {
            return verdict == VERDICT_LAID || verdict == VERDICT_NOT_LAID
                       ? static_cast<EVerdict>(verdict)
                       : VERDICT_UNREAD;
        }
    };
    struct Request {
        using Data = Question;
        static constexpr char kName[] = "GuardLayRequest";
        static constexpr KWDRowKey<Data> kKeys[] = {
            {"ThreadId", &Data::threadId},
            {"PreloadType", &Data::preloadType},
            {"Filters", &Data::filters},
        };
    };
    struct Response {
        using Data = Answer;
        static constexpr char kName[] = "GuardLayResponse";
        static constexpr KWDRowKey<Data> kKeys[] = {{"Verdict", &Data::verdict}};
    };
};

// Every row, for the factory.
#define KWD_REQUEST_TYPES(X) X(GuardLay)

KWD_REQUEST_TYPES(KWD_ROW_ELEMENTS)
