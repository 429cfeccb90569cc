#include "QZXML/CQZXMLThreadObjects.h"

#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/QZXMLRaise.h"
#include "QZXML/QZXMLText.h"

#include <atomic>
#include <set>

namespace {

char const kFile[] = "QZXML/QZXMLThreadObjects";
char const kStopped[] = "the XML library is not running";

// Every thread's objects; the mutex also orders a thread's end against
// DestroyAll. Never destroyed: threads may end after the static objects.
std::mutex& RegistryMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

std::set<CQZXMLThreadObjects*>& Registry() {
    static auto* const all = new std::set<CQZXMLThreadObjects*>;
    return *all;
}

std::atomic<bool> g_running{false};

}  // namespace

struct CQZXMLThreadObjects::Objects {
    CQZXMLUTF8Transcoder transcoder;
    CQZXMLDomParser parser;
    CQZXMLDomWriter writer;
};

// The calling thread's objects, registered at the first use on the thread
// and destroyed at its end.
struct QZXMLThreadSlot {
    CQZXMLThreadObjects objects;
    QZXMLThreadSlot() {
        std::lock_guard<std::mutex> const lock(RegistryMutex());
        Registry().insert(&objects);
    }
    ~QZXMLThreadSlot() {
        std::lock_guard<std::mutex> const lock(RegistryMutex());
        Registry().erase(&objects);
        std::lock_guard<std::mutex> const use(objects.m_use);
        objects.DestroyObjects();
    }
    QZXMLThreadSlot(QZXMLThreadSlot const&) = delete;
    QZXMLThreadSlot& operator=(QZXMLThreadSlot const&) = delete;
};

namespace {

CQZXMLThreadObjects& Mine() {
    thread_local QZXMLThreadSlot slot;
    return slot.objects;
}

}  // namespace

CQZXMLThreadObjects::~CQZXMLThreadObjects() {
    DestroyObjects();
}

void CQZXMLThreadObjects::DestroyObjects() {
    try {
        delete m_objects;
    } catch (...) {
        // Destructors of the layer's objects drop the library's failures.
    }
    m_objects = nullptr;
    m_parsed = false;
    m_store.Clear();
}

void CQZXMLThreadObjects::LibraryStarted() {
    g_running.store(true, std::memory_order_release);
}

bool CQZXMLThreadObjects::DestroyAll() {
    std::lock_guard<std::mutex> const lock(RegistryMutex());
    std::set<CQZXMLThreadObjects*>& all = Registry();
    std::set<CQZXMLThreadObjects*> taken;
    for (CQZXMLThreadObjects* objects : all) {
        if (!objects->m_use.try_lock()) {
            for (CQZXMLThreadObjects* held : taken)
                held->m_use.unlock();
            return false;
        }
        taken.insert(objects);
    }
    g_running.store(false, std::memory_order_release);
    for (CQZXMLThreadObjects* objects : all) {
        objects->DestroyObjects();
        objects->m_use.unlock();
    }
    return true;
}

CQZXMLThreadLease::CQZXMLThreadLease() : m_objects(Mine()) {
    if (m_objects.m_depth == 0) {
        std::unique_lock<std::mutex> use(m_objects.m_use);
        if (!g_running.load(std::memory_order_acquire))
            QZXMLRaise(0, 0, QZXML_HERE("STATIC", kFile), kStopped);
        CQZXMLWipingMemoryManager::UseStore(&m_objects.m_store);
        // Counted before the objects are made, so that a conversion while
        // they are made nests in this lease.
        m_objects.m_depth = 1;
        try {
            if (m_objects.m_objects == nullptr)
                m_objects.m_objects = new CQZXMLThreadObjects::Objects;
        } catch (...) {
            m_objects.m_depth = 0;
            CQZXMLWipingMemoryManager::UseStore(nullptr);
            m_objects.m_store.EndMessage();
            throw;
        }
        use.release();
        return;
    }
    ++m_objects.m_depth;
}

CQZXMLThreadLease::~CQZXMLThreadLease() {
    if (--m_objects.m_depth != 0)
        return;
    if (m_objects.m_parsed) {
        m_objects.m_parsed = false;
        try {
            m_objects.m_objects->parser.ReleaseDocuments();
            // A text of another XML version left the parser reading by its
            // rules: a new one replaces it, so that each message is read as
            // the first.
            if (!m_objects.m_objects->parser.ReadsNextTextAsNew())
                m_objects.DestroyObjects();
        } catch (...) {
            // The parser could not free its documents: a new one replaces it.
            m_objects.DestroyObjects();
        }
    }
    CQZXMLWipingMemoryManager::UseStore(nullptr);
    m_objects.m_store.EndMessage();
    m_objects.m_use.unlock();
}

CQZXMLDomParser& CQZXMLThreadLease::Parser() {
    m_objects.m_parsed = true;
    return m_objects.m_objects->parser;
}

CQZXMLDomWriter& CQZXMLThreadLease::Writer() {
    return m_objects.m_objects->writer;
}

xercesc::XMLTranscoder& CQZXMLThreadLease::UTF8Transcoder() {
    return *m_objects.m_objects->transcoder.operator->();
}
