/*
 * Collects service requests in a linked list, turns the list into a vector of process blocks,
 * packs the vector into one contiguous message and, after the answers have come, calls each
 * answered service again. BundledTransactionsChain fills the list, BuildBundleVector has to run
 * before PackBundleRequest reads the entries, and BundledTransactionsExecute drives the send and
 * the replay. Entries borrow the data of their requests, so the requests must outlive the vector.
 * The two stream functions at the end are separate from this path and move chunks, each announced
 * by its length, over the data socket.
 */
#include "MultiPlatClient/Bundles.h"

#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VersionAdjust.h"
#include "Owbglbl/FileTransferRecords.h"
#include "Owbglbl/TaggedAlloc.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHeaderHostSize = sizeof(PROCESS_HEADER);
// Limit of the size estimate that BundledTransactionsChain keeps for the whole bundle, not for one
// request.
constexpr std::int64_t kRunningLimit = 22000;
// Streamed chunks larger than this are refused: a length from the wire never
// sizes an allocation beyond it.
constexpr std::int64_t kMaxStreamChunk = 64 * 1024 * 1024;

std::size_t AlignUp8(std::size_t n) {
    // Rounds up to the next multiple of 8: 65 gives 72, and 64 stays 64.
    return (n + 7) & ~std::size_t{7};
}

// Only a copy made by the chain call is freed; a borrowed input record is merely forgotten.
void FreeInputCopy(BUNDLEREQUEST* request) {
    if (request->bOwnsInput && request->pInput != nullptr)
        TaggedFree(&request->pInput);
    request->pInput = nullptr;
}

}  // namespace

BUNDLEREQUEST::~BUNDLEREQUEST() {
    // A plain memset just before the object dies could be optimised away; this call is not.
    OPENSSL_cleanse(RequestData, sizeof RequestData);
}

// The private bit alone picks the starting state: kinds 1 and 3 start in the execute state, kind 2
// collects.
BUNDLEINFO::BUNDLEINFO(Comm_server_block* block, std::int64_t kind)
    : pCommBlock(block),
      lState((kind & BUNDLE_KIND_PRIVATE) != 0 ? BUNDLE_STATE_EXECUTE : BUNDLE_STATE_COLLECT),
      lKind(kind) {}

BUNDLEINFO::~BUNDLEINFO() {
    // The entries point into the requests, so the vector goes first.
    FreeVector(false);
    BUNDLEREQUEST* request = pHead;
    while (request != nullptr) {
        // Read before the delete, because the link lives in the request itself.
        BUNDLEREQUEST* next = request->pNext;
        if ((lKind & BUNDLE_KIND_COPY_INPUT) != 0)
            FreeInputCopy(request);
        delete request;
        request = next;
    }
}

int BUNDLEINFO::CreateVector(std::int64_t count) {
    // A vector from an earlier build is destroyed here without freeing the answer buffers its
    // entries hold. A count of 0 still gives a non-null array, so HasVector is true for it.
    m_pVector.reset(new (std::nothrow) BUNDLEVECENTRY[static_cast<std::size_t>(count)]);
    m_lVectorCount = m_pVector != nullptr ? count : 0;
    return m_pVector != nullptr ? 0 : -1;
}

void BUNDLEINFO::FreeVector(bool releaseAnswers) {
    if (releaseAnswers && m_pVector != nullptr) {
        for (std::int64_t i = 0; i < m_lVectorCount; ++i)
            if (m_pVector[static_cast<std::size_t>(i)].pBuffer != nullptr)
                TaggedFree(
                    reinterpret_cast<void**>(&m_pVector[static_cast<std::size_t>(i)].pBuffer));
    }
    m_pVector.reset();
    m_lVectorCount = 0;
}

// Makes one entry per request in list order. The vector is sized by lTotalCount while the loop
// follows the links, so the two must agree; the chain call raises the count with each request it
// links.
int BUNDLEINFO::BuildBundleVector() {
    if (CreateVector(lTotalCount) != 0) {
        SetCommErrorText(pCommBlock, kOWBCM060S, 2);
        return -1;
    }
    std::int64_t i = 0;
    for (BUNDLEREQUEST* request = pHead; request != nullptr; request = request->pNext, ++i) {
        BUNDLEVECENTRY* entry = Entry(i);
        entry->pRequest = request;
        // The chain call left these first bytes free, so the message carries the ticket the
        // connection holds at build time, not the one it had when the request was chained.
        std::memcpy(request->RequestData, pCommBlock->szTicket, COMM_TICKET_SIZE);
        entry->Block.SessionWord = pCommBlock->lUserIndex;
        entry->Block.ActivatorData = DB_ACTIVATOR_DATA{0, 0};
        entry->Block.ProcessType = request->sProcessType;
        // 16 bytes of ticket and one terminator on top of the text: 100 characters give 117.
        entry->Block.DataLength = static_cast<std::int64_t>(request->nTextLength + 17);
        // The three condition values are packed at offsets 0, 8 and 12 one by one, so that no
        // padding of the source struct gets into the block; whatever they do not cover stays zero.
        std::memset(entry->Block.ConditionData, 0, sizeof entry->Block.ConditionData);
        std::memcpy(entry->Block.ConditionData, &request->CondBlock.lValue, 8);
        std::memcpy(entry->Block.ConditionData + 8, &request->CondBlock.iValue, 4);
        std::memcpy(entry->Block.ConditionData + 12, &request->CondBlock.sValue, 2);
        entry->Block.Data = request->RequestData;
        // Counts as failed until an answer sets it, since only entries with status 0 are replayed.
        entry->lStatus = -1;
    }
    return 0;
}

BUNDLEINFO* NewBundleInfo(Comm_server_block* block, std::int64_t kind) {
    return new (std::nothrow) BUNDLEINFO(block, kind);
}

void DeleteBundleInfo(BUNDLEINFO** bundle) {
    if (bundle == nullptr)
        return;
    delete *bundle;
    *bundle = nullptr;
}

// Every check and the copying of the input come before the request is linked, so an error return
// has nothing to undo in the list. A null request text counts as an empty one.
int BundledTransactionsChain(BUNDLEINFO* bundle, BUNDLECONDBLOCK const* condBlock, long serviceId,
                             short processType, ServiceFunction service, void* input,
                             char const* requestText, CommFunction comm, void* commData,
                             InputSizeFunction inputSize) {
    Comm_server_block* block = bundle->pCommBlock;
    std::size_t const length = requestText != nullptr ? std::strlen(requestText) : 0;
    // Keeps ticket, text and terminator inside the request's buffer. For a lone request the
    // running limit below is tighter: 21,715 + 265 + 20 is exactly 22,000 and passes.
    if (length + 17 > BUNDLE_REQUEST_DATA_SIZE) {
        SetCommErrorText(block, kOWBCM063S, static_cast<int>(length));
        return -1;
    }
    // Estimate for the whole message: 265 for the new request, 81 for each one already chained.
    // With two requests of 10,000 characters chained, a third of 2,000 comes to 2,265 + 2 * 10,081
    // = 22,427 and is refused.
    std::int64_t running = static_cast<std::int64_t>(length) + 265;
    for (BUNDLEREQUEST* r = bundle->pHead; r != nullptr; r = r->pNext)
        running += static_cast<std::int64_t>(r->nTextLength) + 81;
    if (running + 20 > kRunningLimit) {
        SetCommErrorText(block, kOWBCM063S, static_cast<int>(running));
        return -1;
    }
    // One process type per bundle, a comm function only on the first
    // request, and logon, logoff and service 95 only as the first request.
    BUNDLEREQUEST const* first = bundle->pHead;
    if (first != nullptr &&
        (processType != first->sProcessType || comm != nullptr || serviceId == kServiceLogon ||
         serviceId == kServiceLogoff || serviceId == kServiceNinetyFive)) {
        SetCommErrorText(block, kOWBCM060S, 6);
        return -1;
    }
    auto* request = new (std::nothrow) BUNDLEREQUEST;
    if (request == nullptr) {
        SetCommErrorText(block, kOWBCM060S, 1);
        return -1;
    }
    request->lServiceId = serviceId;
    request->sProcessType = processType;
    request->pfnService = service;
    request->pfnComm = comm;
    request->pCommData = commData;
    // The text goes behind the space for the ticket. The buffer starts out zeroed, so the
    // terminator is already there.
    if (length > 0)
        std::memcpy(request->RequestData + COMM_TICKET_SIZE, requestText, length);
    request->nTextLength = length;
    if (condBlock != nullptr)
        request->CondBlock = *condBlock;
    // Without the copy bit the caller's record is only borrowed and has to live until the replay,
    // which passes this pointer to the service function again.
    if ((bundle->lKind & BUNDLE_KIND_COPY_INPUT) == 0 || input == nullptr) {
        request->pInput = input;
    } else {
        long size = 0;
        if (inputSize != nullptr) {
            // The size function serves twice: with a null destination it reports the size, and
            // further down it fills the copy.
            size = inputSize(nullptr, static_cast<char*>(input), serviceId);
            if (size == -1) {
                SetCommErrorText(block, kOWBCM060S, 4);
                delete request;
                return -1;
            }
        } else {
            std::int64_t own = 0;
            // Without a size function the input record must start with its own size as an 8-byte
            // value.
            std::memcpy(&own, input, sizeof own);
            size = static_cast<long>(own);
        }
        // A size of 0 or less ends in the same error as a failed allocation.
        void* copy = size > 0 ? TaggedAlloc(static_cast<std::size_t>(size), TAG_BNDLSVCI) : nullptr;
        if (copy == nullptr) {
            SetCommErrorText(block, kOWBCM060S, inputSize != nullptr ? 5 : 3);
            delete request;
            return -1;
        }
        if (inputSize != nullptr)
            inputSize(static_cast<char*>(copy), static_cast<char*>(input), serviceId);
        else
            std::memcpy(copy, input, static_cast<std::size_t>(size));
        request->pInput = copy;
        // Set only once the copy is complete; it is what lets the bundle's destructor free it.
        request->bOwnsInput = true;
    }
    // Appending at the tail makes the order of the calls also the order of the vector, the message
    // and the replay.
    if (bundle->pTail != nullptr)
        bundle->pTail->pNext = request;
    else
        bundle->pHead = request;
    bundle->pTail = request;
    ++bundle->lTotalCount;
    return 0;
}

// Works in two passes over the vector: the first adds up the size, the second writes the blocks.
// Both must arrive at the same length for each block, with or without an adjuster, or the second
// would outgrow the buffer.
long PackBundleRequest(BUNDLEINFO* bundle, long operation, char const* userName, char** result,
                       VersionAdjustInfo* adjuster) {
    *result = nullptr;
    if (operation != 403)
        return -1;
    std::size_t size = 0;
    std::size_t gaps = 0;
    for (std::int64_t i = 0; i < bundle->lTotalCount; ++i) {
        BUNDLEVECENTRY* entry = bundle->Entry(i);
        // Offsets here are counted without the message header, those of the writing pass with it.
        // The gaps of both passes agree only while the header size is a multiple of 8.
        std::size_t const gap = AlignUp8(size) - size;
        size += gap;
        gaps += gap;
        if (adjuster != nullptr) {
            adjuster->lServiceId = entry->pRequest->lServiceId;
            long adapted = 0;
            if (adjuster->pfnGetRequestSize(adjuster, &entry->Block, &adapted) != 0)
                return 528;
            size += static_cast<std::size_t>(adapted);
        } else {
            // The 65 bytes cover the block head and the one byte past the data that is copied
            // along. A DataLength of 117 takes 182 bytes, so the next block starts at 184 after a
            // gap of 2.
            size += static_cast<std::size_t>(entry->Block.DataLength) + 65;
        }
    }
    char* buffer = static_cast<char*>(TaggedAlloc(size + kHeaderHostSize, TAG_NOHEADER));
    if (buffer == nullptr)
        return 521;
    // Leaves the alignment gaps zero instead of sending old heap contents.
    std::memset(buffer, 0, size + kHeaderHostSize);
    std::size_t cursor = kHeaderHostSize;
    for (std::int64_t i = 0; i < bundle->lTotalCount; ++i) {
        BUNDLEVECENTRY* entry = bundle->Entry(i);
        cursor = AlignUp8(cursor);
        auto* copied = reinterpret_cast<Db_remcell_process_block*>(buffer + cursor);
        std::memcpy(copied, &entry->Block, sizeof entry->Block);
        char* data = buffer + cursor + VQ_PROCESS_BLOCK_HEAD_SIZE;
        if (entry->Block.DataLength != 0) {
            if (adjuster != nullptr) {
                adjuster->lServiceId = entry->pRequest->lServiceId;
                if (adjuster->pfnAdjustRequest(adjuster, copied, data) != 0) {
                    // Blocks written so far already hold tickets and request text.
                    OPENSSL_cleanse(buffer, size + kHeaderHostSize);
                    TaggedFree(reinterpret_cast<void**>(&buffer));
                    return 529;
                }
            } else {
                std::memcpy(data, entry->Block.Data,
                            static_cast<std::size_t>(entry->Block.DataLength) + 1);
            }
        }
        // The copied block still points into the request's own buffer; from here on it refers to
        // the data inside the message.
        copied->Data = data;
        // Takes the length from the copied block, which the adjuster was given to work on, not
        // from the entry.
        cursor += static_cast<std::size_t>(copied->DataLength) + 65;
    }
    auto* header = reinterpret_cast<PROCESS_HEADER*>(buffer);
    header->BlockCount = bundle->lTotalCount;
    header->Operation = VQ_OPERATION_REQUEST;
    // The total leaves the gaps out: two blocks of 182 bytes give a size of 366 with a gap of 2,
    // so 364 is added to the header size.
    header->TotalLength = static_cast<std::int64_t>(size + kHeaderHostSize - gaps);
    header->TrailerLength = 0;
    // Copies the full field width, so userName must point to that many readable bytes, not just to
    // a short string.
    std::memcpy(header->UserName, userName, sizeof header->UserName);
    *result = buffer;
    return 0;
}

long TakeMultiBlockAnswer(PROCESS_HEADER const* received, char** records, long* resultType,
                          char* userName) {
    *records = nullptr;
    // On any other operation the result type and the user name stay untouched.
    if (received->Operation != VQ_OPERATION_ANSWER)
        return -1;
    // No answer block carries records after its header here.
    std::memcpy(userName, received->UserName, sizeof received->UserName);
    *resultType = VQ_OPERATION_ANSWER;
    return 0;
}

// Succeeds only when the send worked and every entry ends with status 0. With statuses 0, 0 and 7
// the first two calls are replayed, the third is not, and the result is -1.
long BundledTransactionsExecute(BUNDLEINFO* bundle, UIContext* context) {
    Comm_server_block* block = bundle->pCommBlock;
    // A Vault older than 2.50 takes no bundles: nothing is sent, and the
    // calls are told so instead of seeing a success without answers.
    if (BinVersionIsLess(&block->SessionInfo.VaultVersion, &VERSION_2_50)) {
        SetCommErrorText(block, "%s",
                         "Bundled requests need a Vault of version 2.50 or newer; nothing was "
                         "sent.");
        return -1;
    }
    block->lTransactionId = -1;
    block->uiCurrentService = 0;
    long const sent = UITSServDirect(bundle, context, nullptr);
    // Must be set before the loop, so that a service function called again finds the bundle
    // replaying and not collecting. It is set after a failed send too, as single entries may still
    // have been answered.
    bundle->lState = BUNDLE_STATE_REPLAY;
    long result = sent != 0 ? -1 : 0;
    for (std::int64_t i = 0; bundle->HasVector() && i < bundle->lTotalCount; ++i) {
        BUNDLEVECENTRY* entry = bundle->Entry(i);
        if (entry->lStatus == 0) {
            // The service function receives the bundle but no entry; this index tells it whose
            // turn it is.
            bundle->lCurrentIndex = i;
            VQSVCInfoSTC info{};
            info.lSize = sizeof info;
            info.pCommBlock = block;
            info.pUIContext = context;
            info.pClientAppInfo = GetNimbetClientAppInfo();
            info.pBundle = bundle;
            if (entry->pRequest->pfnService != nullptr) {
                // A failure while taking the answer is kept in the entry, so the failing call can
                // be told from the others.
                long const replayed = entry->pRequest->pfnService(&info, entry->pRequest->pInput);
                if (replayed != 0)
                    entry->lStatus = replayed;
            }
        }
        if (entry->lStatus != 0)
            result = -1;
    }
    return result;
}

namespace {

long SendChunk(Comm_server_block* block, ISymmetricSeal* seal, void const* data, long length,
               CommCallContext* context) {
    long consumed = 0;
    return SendTypedRecord(&block->iDataSocket, 0, nullptr, length, seal, data, block->szErrorText,
                           &consumed, context);
}

long ReceiveChunk(Comm_server_block* block, ISymmetricSeal* seal, void* data, long length,
                  CommCallContext* context) {
    long produced = 0;
    return ReceiveTypedRecord(block->iDataSocket, 0, nullptr, length, seal, COMM_ERROR_TEXT_SIZE,
                              data, block->szErrorText, &produced, context);
}

}  // namespace

// Each round sends the length, then the data, waits for the acknowledgement and sends the continue
// flag. The first chunk comes from the record, later ones from its callback; without a callback
// there is exactly one round.
long SendStreamCommFunction(Comm_server_block* block, void* streamRecord) {
    auto* stream = static_cast<BundleStreamRecord*>(streamRecord);
    // The timeout is divided by 1000 with truncation: 30,000 becomes 30, and anything below 1,000
    // becomes 0.
    CommCallContext context{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    ISymmetricSeal* seal = block->GetSeal();
    char* data = stream->pData;
    std::int64_t length = stream->lLength;
    for (;;) {
        long result = SendChunk(block, seal, &length, sizeof length, &context);
        // An empty chunk is announced by its length alone.
        if (result == 0 && length > 0)
            result = SendChunk(block, seal, data, static_cast<long>(length), &context);
        unsigned char ack[VQ_TRANSFER_ACK_SIZE];
        // The acknowledgement is read without the seal that the other pieces of the round use.
        if (result == 0)
            result = ReceiveChunk(block, nullptr, ack, sizeof ack, &context);
        if (result != 0)
            return result;
        std::int32_t more = stream->pfnSendChunk != nullptr
                                ? stream->pfnSendChunk(&data, &length, stream->pUser)
                                : 0;
        // The flag is sent even when it is 0, because the other side needs it to know that the
        // stream ends.
        result = SendChunk(block, seal, &more, sizeof more, &context);
        if (result != 0 || more == 0)
            return result;
    }
}

// Mirror of the sending side in which the receiver decides whether another chunk follows: it reads
// a length and its data, hands them to the callback and sends the callback's flag back.
long ReceiveStreamCommFunction(Comm_server_block* block, void* streamRecord) {
    auto* stream = static_cast<BundleStreamRecord*>(streamRecord);
    CommCallContext context{block, static_cast<std::int32_t>(block->lRequestTimeout / 1000), 0};
    ISymmetricSeal* seal = block->GetSeal();
    for (;;) {
        std::int64_t length = 0;
        long result = ReceiveChunk(block, seal, &length, sizeof length, &context);
        if (result != 0)
            return result;
        if (length < 0 || length > kMaxStreamChunk) {
            SetCommErrorText(block, kOWBCM035E, 0);
            return -1;
        }
        char* data =
            length > 0
                ? static_cast<char*>(TaggedAlloc(static_cast<std::size_t>(length), TAG_NOHEADER))
                : nullptr;
        if (length > 0 && data == nullptr) {
            SetCommErrorText(block, kOWBCM023S);
            return 521;
        }
        if (length > 0)
            result = ReceiveChunk(block, seal, data, static_cast<long>(length), &context);
        if (result != 0) {
            TaggedFree(reinterpret_cast<void**>(&data));
            return result;
        }
        int release = 0;
        // The callback also runs for an empty chunk, with null data. It keeps the buffer unless it
        // sets the release flag.
        std::int32_t more = stream->pfnReceiveChunk != nullptr
                                ? stream->pfnReceiveChunk(data, length, stream->pUser, &release)
                                : 0;
        // Without a callback nobody takes the chunk, so it is freed here and the flag of 0 ends
        // the stream.
        if (release != 0 || stream->pfnReceiveChunk == nullptr)
            TaggedFree(reinterpret_cast<void**>(&data));
        result = SendChunk(block, seal, &more, sizeof more, &context);
        if (result != 0 || more == 0)
            return result;
    }
}
