#pragma once
// One request and answer exchange of a Vault session on its control
// connection: the bundle is packed into one request message (operation
// 403 on entry, 317 on the wire), adapted to the Vault's version, converted
// to its network form, sealed and sent; interim status headers (318) are
// followed, a data-connection request (316) opens the data connection and
// runs the request's comm function, and the final answer (304) is received,
// unsealed, uncompressed and converted so that every request of the bundle
// gets its status, error text and answer.
//
// Wire sizes of an answer are unsigned and bounded: a TotalLength below the
// header, or an announced uncompressed length beyond the answer limit, fails
// with 521 and the 523 text before anything is allocated from it.
//
// Results: 0, -1 or a communication error number; the text in the
// connection's error text. One exchange at a time per connection; another
// thread may only set the force-stop flag or close the sockets.

#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/CommConnections.h"

class QZVOutputRecordBase;
struct UIContext;
struct x509_st;

// The largest answer the exchange takes (uncompressed), in bytes.
inline constexpr long XTCP_MAX_ANSWER_SIZE = 256L * 1024 * 1024;

// A `certificate` (a pre-authenticated logon: the key exchange of
// PrepareSessionSeal heads the message) is the exchange's from the call on
// and released on every path. `operation` must be 403 on entry (anything else stops the process: a
// programming error). On success it holds the final header's operation and
// `userName` (129 bytes) the header's user name.
long XtcpSreqNG(BUNDLEINFO* bundle, long* operation, char* userName, Comm_server_block* block,
                x509_st* certificate, UIContext* context, QZVOutputRecordBase* answerRecord);

// Converts an answer (header and body as received) in place into its host
// form; `*collect` tells whether the records were collected into one buffer.
long UITSProcessEndBlock(char** answer, BINVERSIONINFO const* version, long diagnostic,
                         char* errorText, int* collect, UIContext* context,
                         QZVOutputRecordBase* answerRecord);

// Sends LONGBE -3 on the socket when the block's session marker flag is set.
long SendSessionMarker(int* socket, CommCallContext* context);
// 0 for every block (no answer block carries records after its header).
long GetAnswerRecordsLength(void const* answerBlock);
