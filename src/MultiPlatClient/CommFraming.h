#pragma once
// The framed and sealed exchange of the Vault client transport: everything
// sent to or received from the Vault on the control and data connections.
//
// Frames carry no length of their own: a frame is the network form of one
// typed record (its layout and so its length follow from the record type
// and the peer's version) or a raw buffer of an agreed length. With a seal a
// frame travels sealed; the sealed length follows from the plain length.
// The only reads of unknown length are raw reads with a negative length (at
// most that many bytes, as they arrive).
//
// Every operation takes the socket (or the block's socket field, which a
// close clears), the block's error text and a CommCallContext; results are
// 0 or the codes of the Part's failure table (501 time-out, 512 send, 513
// receive, 515 mode switch, 521 memory, 527 cancel, -1 damaged frame, or a
// record converter's code), with the text set. Buffers that held a plain
// frame are wiped before they are released. Nothing here locks: a block
// serves one request at a time, and every wait is bounded by the calling
// thread's request time-out (TransportHandlerData.h).

#include "MultiPlatClient/CommConnections.h"
#include "Owbglbl/BinVersionInfo.h"

#include <cstdint>

class ISymmetricSeal;
class QZVOutputRecordBase;
struct x509_st;

// Sends all `length` bytes; *sent counts what went out.
long SendData(int* socket, long length, void const* data, char* errorText, long* sent,
              CommCallContext* context);
// length > 0: exactly that many bytes; length <= 0: at most -length bytes,
// one read. *received counts what arrived (also after a failure).
long ReceiveData(int socket, long length, int errorCapacity, void* destination, char* errorText,
                 long* received, CommCallContext* context);
long SendSealedBuffer(int* socket, long plainLength, ISymmetricSeal* seal, void const* plain,
                      char* errorText, long* sent, CommCallContext* context);
// plainLength > 0: a frame of exactly that plain length. plainLength <= 0: a
// frame of at most -plainLength plain bytes, read until it is whole (a frame
// split across reads is not taken for a damaged one).
long UnsealReceivedBuffer(int socket, long plainLength, ISymmetricSeal* seal, int errorCapacity,
                          void* destination, char* errorText, long* plainReceived,
                          CommCallContext* context);
// Record type 0 sends hostLength raw bytes.
long SendTypedRecord(int* socket, std::int64_t recordType, BINVERSIONINFO const* peer,
                     long hostLength, ISymmetricSeal* seal, void const* host, char* errorText,
                     long* hostConsumed, CommCallContext* context);
// Record type 0 receives `length` raw bytes (negative: at most).
long ReceiveTypedRecord(int socket, std::int64_t recordType, BINVERSIONINFO const* peer,
                        long length, ISymmetricSeal* seal, int errorCapacity, void* destination,
                        char* errorText, long* hostProduced, CommCallContext* context);
// One record of the logon handshake in its wire form for `peer`, without
// its type number in front (the handshake's step says which record it is).
long SendTypedRecordEx(int* socket, QZVOutputRecordBase* record, BINVERSIONINFO const* peer,
                       ISymmetricSeal* seal, char* errorText, CommCallContext* context);
long ReceiveTypedRecordEx(int socket, QZVOutputRecordBase* record, BINVERSIONINFO const* peer,
                          ISymmetricSeal* seal, char* errorText, CommCallContext* context);

// The 80 bytes of the block's key material into `destination`; -1 without
// seal, with a capacity below 80 or an unknown key size.
int GetSessionKeyMaterial(Comm_server_block* block, unsigned capacity, unsigned char* destination);
// Copies 80 bytes into the target; unless they are all zero and with a
// template, the target's seal becomes a clone of the template re-keyed with
// them. 0 or the seal's code.
int SetSessionKeyMaterial(unsigned capacity, unsigned char const* source, Comm_server_block* target,
                          ISymmetricSeal* templateSeal);
int GetSessionKeyMaterialSize();

// The session seal of a pre-authenticated logon and its key-exchange message:
// LONGBE -2 (peer version), KEY_EXCHANGE_INFO (oldest layout) and 86 random
// bytes encrypted (RSA-OAEP) with the public key of the Vault's
// `certificate`, exactly the key's length. The seal is made from a seed of
// the public label and the first 64 random bytes (VQTransportRecords.h) and
// installed in the context's block; the message is a tagged allocation the
// caller owns from then on. The certificate is released in every case; the
// random bytes and the seed are wiped. 0, or -1 / a code with the text set.
// An answer the Vault pushes after a process-type request: accepts the
// Vault's connection on the block's listening output socket (waiting the
// request time-out when `requestValue` is not 0, else only for one already
// there), which becomes the control connection; reads at most 1000 bytes
// (sealed with the block's seal when it has one), converts the header and
// runs the end-block processing over exactly the bytes that arrived. *answer
// (a tagged allocation the caller frees) is the host header and the body;
// `userName` (129 bytes, may be null) gets the header's user name. 0, or
// 523, 525, 501, 513 or a conversion code with the text set.
long ReceivePushedAnswer(char** answer, long* answerLength, char* userName,
                         Comm_server_block* block, long requestValue);

long PrepareSessionSeal(x509_st* certificate, BINVERSIONINFO const* peer, CommCallContext* context,
                        long* messageLength, char** message);

// The session-type send and receive under SendData / ReceiveData. Plain TCP
// (or no block): the bytes as they are; the count, or -1 (errno). HTTP-wrapped
// sessions: every send goes out as the body of a POST (the count is the whole
// body length, or negative; an HTTP/1.0 session reconnects first and updates
// *socket); every receive strips the response header in front of the
// Vault's bytes: the count, -1, or minus an HTTP status other than 100 and
// 200 (the header then in the proxy diagnostic text and, cut to the
// destination, in `data`).
long SessionTypeSend(int* socket, void const* data, long length, CommCallContext* context);
long SessionTypeReceive(int socket, void* data, long length, CommCallContext* context);

// 1 when `bytes` start with an HTTP/1.x status line of at least 13 bytes
// (its three-digit code into *status), else 0.
int ParseHttpStatusLine(long length, char const* bytes, int* status);
// Consumes an interim "HTTP/1.1 100 " reply header waiting on the socket
// (waiting at most `waitSeconds`); the result has no meaning for callers.
long SkipHttpContinue(int socket, int waitSeconds);
// An HTTP front end learns of the exchange's steps from 4-byte tags sent on
// the connection concerned ("stts" answers an interim status header, "comm"
// the Vault's request for the data connection, "recv" starts a fetch's
// content). On an HTTP-wrapped session sends `tag` there (wrapped, as every
// send) and returns SendData's result; on a plain TCP session sends nothing
// and returns 0.
long SendHttpTag(int* socket, char const (&tag)[5], CommCallContext* context);
