#pragma once
// The process-wide start and stop of the XML library, and the UTF-8
// byte-order-mark helpers.
//
// The daemon (and the password client core) own one guard made with true at
// start-up and delete it at shut-down; every other operation of the XML
// layer runs while that guard lives. Only the guard that started the library
// stops it: a guard made with false, or made while the library already ran,
// leaves it running when it is destroyed, so that documents of the owner of
// the starting guard stay valid.
//
// The library runs with CQZXMLWipingMemoryManager: every block it frees is
// zero-filled first (message documents and texts hold passwords).
//
// The objects threads keep for their messages (CQZXMLThreadObjects) are
// destroyed by Term before the library stops; while a thread is using its
// objects, Term is refused (CQZXMLException code 0) and the library runs on.
//
// Not synchronised: guards are made and destroyed on the main thread while
// no other thread uses the layer. Failures of the library's start or stop
// raise CQZXMLException code 0 (class "STATIC"); the flag keeps its value
// then. A destructor cannot raise (the guard lives inside objects whose
// destructors do not throw): a failed stop in ~CQZXMLLib is dropped and the
// flag stays set. Call Term() directly to see that failure.

#include "QZXML/CQZXMLException.h"

#include <string>

class CQZXMLLib {
public:
    // Starts the library when `bInit` is true and it is not running yet.
    explicit CQZXMLLib(bool bInit);
    // Stops the library when this guard started it and it still runs.
    ~CQZXMLLib();
    CQZXMLLib(CQZXMLLib const&) = delete;
    CQZXMLLib& operator=(CQZXMLLib const&) = delete;

    // Start and stop without looking at the flag (the guard does that).
    static void Init();
    static void Term();
    // Whether the library has been started and not stopped since.
    static bool IsInit() { return m_bInit; }

    // 4: the mark with its terminating zero.
    static int GetBOMSize();
    // True when `text` starts with the three bytes EF BB BF.
    static bool isBOMExist(std::string const& text);
    // A copy of `text` without a leading mark (exactly three bytes dropped).
    static std::string RemoveBOMFromString(std::string const& text);
    // Leaves the buffer unchanged: the library skips a mark at the start of
    // a file itself.
    static void RemoveBOM(char* buffer);

    static unsigned char const BOM[4];

private:
    static bool m_bInit;
    bool m_bStartedHere = false;
};
