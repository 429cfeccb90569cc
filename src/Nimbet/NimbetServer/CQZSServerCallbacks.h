#pragma once
// The user-interface callbacks that the server half installs in the
// transport's callback table of the thread that runs a call:
//
//   GlobalCallbacksHandler   progress and the stop question, forwarded to the
//                            client's callbacks handler of the running call's
//                            session instance (per-thread slot, set by Run);
//   NIMBET_UIGetAlternateSuffixes
//                            the Vault's list of virus-safe file suffixes for
//                            the content scan, from the provider that the
//                            Vault manager registers (it caches the list per
//                            Vault and fetches it with
//                            FetchVirusSafeFilesSuffixes);
//   NIMBET_UIRadiusGetChallangeResponse
//                            keeps a RADIUS challenge for the password logon
//                            and ends the exchange (-106).
//
// Threads: every callback runs on the thread of the transport call and
// reaches only that thread's slots. The alternate-suffixes provider is set
// once at start-up, before calls run.

#include <vector>

#include "MultiPlatClient/UICallbacks.h"
#include "contentscan/KnownFileTypes.h"

class Comm_server_block;
class ICallbacksHandler;

class GlobalCallbacksHandler {
public:
    // The calling thread's handler (null: none); Run sets and clears it.
    static void SetThreadHandler(ICallbacksHandler* handler);
    static ICallbacksHandler* GetThreadHandler();

    // "NIMBETProgressUpdate" with the progress record; 0 without a callback.
    static int UIProgressUpdate(long done);
    // "NIMBETIsProcessStopped"; 0 (go on) without a callback.
    static int UIIsProcessStopped();
};

// The Vault manager's list of the suffixes of a connection's Vault: 0 with
// the list, or the error it pushed.
using QZSAlternateSuffixesProvider = int (*)(UIContext* context, Comm_server_block* block,
                                             std::vector<FileTypeSuffixItem>& suffixes);
void SetAlternateSuffixesProvider(QZSAlternateSuffixesProvider provider);

// The list of the block's Vault, or null with *count -1 when it cannot be
// had. The array stays valid until the thread's next call of this function
// (the transport's free callback has nothing to free).
FileTypeSuffixItem* NIMBET_UIGetAlternateSuffixes(UIContext* context, Comm_server_block* block,
                                                  int* count);

// Asks the Vault ("GetVirusSafeFSuffixesServ") for its virus-safe suffixes:
// 0 with one entry per answer entry (each text at most 10 bytes, NUL-padded),
// or the wire function's code after the line "Call to
// VQSVCGetVirusSafeFilesSuffixes failed (Rc = %d): %s" (category 8), the list
// empty.
int FetchVirusSafeFilesSuffixes(UIContext* context, Comm_server_block* block,
                                std::vector<FileTypeSuffixItem>& suffixes);

// Copies the challenge into the thread's RADIUS buffer (when set) and
// returns -106, so the transport sends no response.
int NIMBET_UIRadiusGetChallangeResponse(UIContext* context, RADIUS_CHALLENGE const* challenge,
                                        RADIUS_RESPONSE* response);
