#pragma once
// Bundles: every request travels in one. A service call without a bundle of
// its caller makes a private one-request bundle (kind 1, sent at once); a
// caller may open a bundle (kind 2, collecting), let its service calls chain
// their requests into it, execute it as one request message and replay each
// chained call once so that it takes its own answer.
//
// Ownership: a bundle owns its requests (and, with kind bit 1, copies of the
// callers' input records); the vector exists only from its build before a
// send until the answers are taken, and its answer buffers belong to the
// calls that take them. Request data (which may hold passwords) is wiped
// when a request is destroyed. One thread (the session's) uses a bundle.
// Failures leave the bundle unchanged and put their text into the
// connection's error text.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/Db_remcell_process_block.h"
#include "Owbglbl/VQTransportRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct VersionAdjustInfo;

// Room for one request: the 16-byte ticket, the text (at most 21,985
// characters) and its terminator.
inline constexpr std::size_t BUNDLE_REQUEST_DATA_SIZE = 22001;
inline constexpr std::size_t BUNDLE_TEXT_LIMIT = BUNDLE_REQUEST_DATA_SIZE - 16;
// Kind bits.
enum : std::int64_t { BUNDLE_KIND_PRIVATE = 1, BUNDLE_KIND_COPY_INPUT = 2 };
// States.
enum : std::int64_t { BUNDLE_STATE_EXECUTE = 0, BUNDLE_STATE_COLLECT = 1, BUNDLE_STATE_REPLAY = 2 };

class BUNDLEREQUEST {
public:
    BUNDLEREQUEST() = default;
    BUNDLEREQUEST(BUNDLEREQUEST const&) = delete;
    BUNDLEREQUEST& operator=(BUNDLEREQUEST const&) = delete;
    virtual ~BUNDLEREQUEST();

    long lServiceId = 0;
    short sProcessType = 0;
    ServiceFunction pfnService = nullptr;
    void* pInput = nullptr;
    bool bOwnsInput = false;
    // Ticket, text, NUL and one more zero byte.
    char RequestData[BUNDLE_REQUEST_DATA_SIZE + 1] = {};
    std::size_t nTextLength = 0;
    CommFunction pfnComm = nullptr;
    void* pCommData = nullptr;
    BUNDLECONDBLOCK CondBlock{};
    BUNDLEREQUEST* pNext = nullptr;
};

class BUNDLEVECENTRY {
public:
    BUNDLEVECENTRY() = default;
    BUNDLEVECENTRY(BUNDLEVECENTRY const&) = delete;
    BUNDLEVECENTRY& operator=(BUNDLEVECENTRY const&) = delete;
    virtual ~BUNDLEVECENTRY() = default;

    Db_remcell_process_block Block{};
    CQZGI18NString ErrorText;
    long lStatus = -1;
    // The answer, as the collector receives it.
    char* pData = nullptr;
    char* pBuffer = nullptr;
    std::int64_t lLength = 0;
    std::int64_t lRecordCount = 0;
    std::int64_t lRawLength = 0;
    char* pIndex = nullptr;
    std::int32_t iRecordCount = 0;
    std::int64_t lAnswerValue = 0;
    BUNDLEREQUEST* pRequest = nullptr;
};

class BUNDLEINFO {
public:
    BUNDLEINFO(Comm_server_block* block, std::int64_t kind);
    BUNDLEINFO(BUNDLEINFO const&) = delete;
    BUNDLEINFO& operator=(BUNDLEINFO const&) = delete;
    // Destroys the requests (and input copies); drops the vector without
    // releasing answer buffers.
    virtual ~BUNDLEINFO();

    // 0 or -1 (text in the connection's error text).
    int BuildBundleVector();
    int CreateVector(std::int64_t count);
    // With `releaseAnswers` every entry's owned answer buffer is freed too.
    void FreeVector(bool releaseAnswers);
    BUNDLEVECENTRY* Entry(std::int64_t i) { return &m_pVector[static_cast<std::size_t>(i)]; }
    bool HasVector() const { return m_pVector != nullptr; }

    Comm_server_block* pCommBlock;
    std::int64_t lState;
    std::int64_t lTotalCount = 0;
    std::int64_t lAnsweredCount = 0;
    std::int64_t lCurrentIndex = 0;
    std::int64_t lKind;
    BUNDLEREQUEST* pHead = nullptr;
    BUNDLEREQUEST* pTail = nullptr;

private:
    std::unique_ptr<BUNDLEVECENTRY[]> m_pVector;
    std::int64_t m_lVectorCount = 0;
};

BUNDLEINFO* NewBundleInfo(Comm_server_block* block, std::int64_t kind);
void DeleteBundleInfo(BUNDLEINFO** bundle);

// Appends one request (see the header comment); 0 or -1.
int BundledTransactionsChain(BUNDLEINFO* bundle, BUNDLECONDBLOCK const* condBlock, long serviceId,
                             short processType, ServiceFunction service, void* input,
                             char const* requestText, CommFunction comm, void* commData,
                             InputSizeFunction inputSize);

// The host form of the request message: a PROCESS_HEADER and, 8-aligned, one
// process block with its data per vector entry. *result is a tagged buffer
// ("NOHEADER") the caller frees, null on failure. 0, 521, 528, 529 or -1
// (an operation other than 403).
long PackBundleRequest(BUNDLEINFO* bundle, long operation, char const* userName, char** result,
                       VersionAdjustInfo* adjuster);

// The records after the header of a 304 answer (none in this system) and
// the header's user name.
long TakeMultiBlockAnswer(PROCESS_HEADER const* received, char** records, long* resultType,
                          char* userName);

// Sends the bundle and replays its calls; 0 or -1.
long BundledTransactionsExecute(BUNDLEINFO* bundle, UIContext* context);

// The generic streaming comm functions.
struct BundleStreamRecord {
    // Send: the next chunk (data, length); returns the continue flag.
    int (*pfnSendChunk)(char** data, std::int64_t* length, void* user);
    // Receive: takes a chunk; *release asks the transport to free it.
    int (*pfnReceiveChunk)(char* data, std::int64_t length, void* user, int* release);
    char* pData;
    std::int64_t lLength;
    void* pUser;
};
long SendStreamCommFunction(Comm_server_block* block, void* streamRecord);
long ReceiveStreamCommFunction(Comm_server_block* block, void* streamRecord);
