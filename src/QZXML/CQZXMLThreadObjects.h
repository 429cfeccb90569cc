#pragma once
// The XML objects a thread keeps from one message to the next: a parser, a
// writer and a UTF-8 transcoder, each made at its first use on the thread.
// Making and destroying them for every message cost more than the message's
// own work, and the library's shared converters serialise the threads.
//
// Use: a CQZXMLThreadLease on the stack marks the thread's objects as in use
// for its lifetime (leases nest on one thread); the objects are reached
// through it. The parser's documents are released when the outermost lease
// on the thread ends (ReleaseDocuments), so no document of one message
// outlives it. Inside the outermost lease the thread's block store is in
// use (CQZXMLWipingMemoryManager::BlockStore): blocks freed meanwhile are
// wiped together when the lease ends, and kept for the next one.
//
// Lifetime: the objects of a thread are destroyed when the thread ends, and
// the objects of every thread are destroyed by CQZXMLLib::Term before the
// library stops (CQZXMLThreadObjects::DestroyAll). A thread that holds a
// lease at that time makes the stop refused instead: the library keeps
// running and nothing is destroyed under the thread. A lease taken while the
// library is not running is refused with CQZXMLException code 0.
//
// Thread-safe: each thread reaches only its own objects; DestroyAll and a
// thread's end synchronise with the registry of all threads' objects.

#include "QZXML/CQZXMLWipingMemoryManager.h"

#include <xercesc/util/XercesDefs.hpp>

#include <mutex>

class CQZXMLDomParser;
class CQZXMLDomWriter;

XERCES_CPP_NAMESPACE_BEGIN
class XMLTranscoder;
XERCES_CPP_NAMESPACE_END

class CQZXMLThreadObjects;

class CQZXMLThreadLease {
public:
    CQZXMLThreadLease();
    ~CQZXMLThreadLease();
    CQZXMLThreadLease(CQZXMLThreadLease const&) = delete;
    CQZXMLThreadLease& operator=(CQZXMLThreadLease const&) = delete;

    // The thread's parser: one that still holds documents only inside the
    // outermost lease that parsed them.
    CQZXMLDomParser& Parser();
    CQZXMLDomWriter& Writer();
    xercesc::XMLTranscoder& UTF8Transcoder();

private:
    CQZXMLThreadObjects& m_objects;
};

class CQZXMLThreadObjects {
public:
    // Marks the library as running (CQZXMLLib::Init) or, when no thread holds
    // a lease, destroys the objects of every thread and marks it stopped;
    // false (nothing destroyed, still running) when a lease is held.
    static void LibraryStarted();
    static bool DestroyAll();

    ~CQZXMLThreadObjects();

private:
    friend class CQZXMLThreadLease;
    friend struct QZXMLThreadSlot;
    CQZXMLThreadObjects() = default;
    void DestroyObjects();

    struct Objects;
    Objects* m_objects = nullptr;
    // The blocks of the thread's messages (CQZXMLWipingMemoryManager).
    CQZXMLWipingMemoryManager::BlockStore m_store;
    // Held by the thread's outermost lease; DestroyAll only tries it.
    std::mutex m_use;
    unsigned m_depth = 0;
    bool m_parsed = false;
};
