#pragma once
// The records every Vault service call hands the transport: the call info,
// the output collector that receives an answer, the bundle condition block,
// the function types of service and comm functions, and the client identity
// record that every call info points to.
//
// Plain data owned by the caller (usually on its stack).

#include "Owbglbl/BinVersionInfo.h"

#include <cstdint>

class Comm_server_block;
class BUNDLEINFO;
struct UIContext;
struct VQSVCInfoSTC;

// The condition values a request carries into its process block.
struct BUNDLECONDBLOCK {
    std::int64_t lValue;
    std::int32_t iValue;
    std::int16_t sValue;
};
static_assert(sizeof(BUNDLECONDBLOCK) == 16);

// A transfer or authentication step that runs on the connection once the
// request is out (the data connection is open then).
using CommFunction = long (*)(Comm_server_block* block, void* data);
// The exported service call that chained a request; called back at replay.
using ServiceFunction = long (*)(VQSVCInfoSTC* info, void* input);
// Sizes (dest null) or copies a caller's input record for a bundle.
using InputSizeFunction = long (*)(char* dest, char* input, long serviceId);

// The static identity of this client: its protocol version (9.80.0.0), the
// application code and the product code. Never written.
struct NimbetClientAppInfo {
    BINVERSIONINFO Version;
    char szApplicationCode[8];
    char szProductCode[8];
};
NimbetClientAppInfo const* GetNimbetClientAppInfo();

struct VQSVCInfoSTC {
    std::int64_t lSize;  // 80
    Comm_server_block* pCommBlock;
    UIContext* pUIContext;
    NimbetClientAppInfo const* pClientAppInfo;
    void* pCallRecord;    // the caller's input, chained into a caller bundle
    BUNDLEINFO* pBundle;  // the caller's open bundle, or null
    BUNDLECONDBLOCK CondBlock;
    InputSizeFunction pfnInputSize;
    std::int64_t lAnswerValue;  // out: the answer's transaction id
};
static_assert(sizeof(VQSVCInfoSTC) == 80);

using OutputFreeFunction = void (*)(void*);

// Receives one answer (the output list of a service call, ten machine
// words): the host records, their index and the owned buffer that holds
// them. Release with UITSOutputFree.
//
// The host forms of the record classes differ in size from record to record
// (texts travel in them at their own length), so callers find the records
// through the index, never by stepping a fixed item size: lItemSize is set
// only for items that do have one size.
struct UITSOutput {
    char* pData;                 // 1: first answer record (host form)
    std::int64_t lLength;        // 2: bytes of answer records at pData
    std::int64_t lRawLength;     // 3: bytes of the raw part after the records
    std::int64_t lRecordCount;   // 4: item count
    char* pBuffer;               // 5: owned; null = nothing to free
    std::int64_t lItemSize;      // 6: size of one item, where items have one
    OutputFreeFunction pfnFree;  // 7
    std::int64_t lTag;           // 8: handed over unchanged
    char* pIndex;                // 9: one 8-byte entry {type, offset from pData} per record
    std::int32_t iRecordCount;   // 10: index entries
    std::int32_t iPadding;
};
static_assert(sizeof(UITSOutput) == 80);
using UITSOutputList = UITSOutput;
