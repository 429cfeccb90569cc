#pragma once
// CQZSErrorClassification: what kind of failure a message number stands for,
// decided from the fixed code lists of the transport's and the Vault's
// messages, and whether a failed service call of a session can be recovered.
//
// The lists (each compared in its order, first match wins):
//   communication errors            OWBCM020S OWBTS134I OWBCM040S OWBCM024S
//                                   OWBCM062S OWBTS098I OWBCM012S OWBCM022S
//                                   OWBCM087E
//   communication errors that cost
//   the session                     OWBTS134I OWBCM040S OWBTS098I
//   a fresh socket is needed        OWBCM027S
//   the user must intervene at
//   logon                           OWBTS004E OWBDB352S OWBTS524E OWBTS365E
//                                   OWBTS380E OWBTS910E OWBTS006E OWBTS005E
//
// The list tests of the first three write one trace line (category 8) on a
// match; nothing else is logged here except the recoverability decision's
// line. The log context is the caller's (the session transactions manager
// prepares it).
//
// Pure functions over their arguments and the message registry; any thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

struct SQZGGetErrorTypeResult;

class CQZSErrorClassification {
public:
    // The bits the recoverability decision reads.
    static constexpr std::uint64_t kInstanceTimeoutFatal = 0x200;      // instance option
    static constexpr std::uint64_t kSessionAddressSwitching = 0x2000;  // session option

    // The code lists; a code is a message number (CQZGMessages::GetCode).
    static bool IsCommError(long code);
    static bool IsCommSessionError(long code);
    static bool IsSocketResetNeededError(long code);
    static bool IsLogonInterventionNeededError(long code);
    // OWBCM012S (time-out) and OWBCM022S (unable to connect): the failures
    // that make a logon try another address of the Vault.
    static bool IsConnectErrorCode(long code);
    // Whether an error text is that of an answer of the session that did
    // not unseal: OWBCM027S with step 4 of its diagnostic ("527, <seal's
    // code>, 4"). The session's seal then no longer matches the Vault's
    // (an answer was damaged on its way, or a part of it lost), which fresh
    // sockets never mend: only a new logon does. The other steps of
    // OWBCM027S are no such failure.
    static bool IsUnsealFailure(char const* text);

    // The outcome of classifying one failure. The three marks say which
    // recovery applies (all false for a failure that is not recoverable,
    // except commError for a time-out that is not).
    struct Recoverability {
        bool recoverable = false;
        bool commError = false;
        bool userLocked = false;  // OWBTS093E: unlock the user
        bool safeClosed = false;  // OWBTS023E: open the Safe again
    };
    // A communication error is recoverable, except a time-out (OWBCM012S)
    // when the instance options carry 0x200, unless the Vault has more than
    // one address and the session options carry 0x2000 (the next logon may
    // reach another address). `addressCount` is asked only in that case.
    // Writes "Timeout error (code = %d) is not recoverable.", "Error (code =
    // %d) is not recoverable." or "Error (code = %d) is recoverable."
    // (category 8).
    static Recoverability ClassifyRecoverable(long code, std::uint64_t instanceOptions,
                                              std::uint64_t sessionOptions,
                                              std::function<long()> const& addressCount);

    // One error of level "OWB" of the thread's error stack.
    struct StackError {
        long number = 0;
        MuscleString message;
    };
    // How many errors GetErrorType looks at: the newest ones, when the stack
    // holds more.
    static constexpr unsigned kErrorTypeDepth = 20;
    // Fills the three kinds of `result` from errors given newest first; each
    // text is that of the oldest matching error. Only the first
    // kErrorTypeDepth errors are looked at.
    static void ClassifyErrors(std::vector<StackError> const& newestFirst,
                               SQZGGetErrorTypeResult& result);
    // The same over the calling thread's error stack (level "OWB"). When the
    // stack holds more than kErrorTypeDepth such errors, the newest of them
    // are classified and "Error in GetErrorType. Too many errors in error
    // stack." is written (category 8).
    static void ClassifyThreadErrors(SQZGGetErrorTypeResult& result);
};
