#pragma once
// The entry point of every Vault service call (UITSServ), the request log
// line, the output collector functions and the functions with which service
// calls build their request texts.
//
// UITSServ refuses a call on a session without seal (logon and the
// server-certificate service excepted), puts the request into a bundle (a
// private one sent at once, or the caller's collecting bundle), logs it with
// its secret values masked, sends it through UITSServDirect and hands the
// answer to the caller's collector. A user-locked answer ("OWBTS093E") is
// offered to the user interface's unlock slot; after an unlock the whole
// bundle is sent again.
//
// Results: 0 (the answer is in the collector) or -1 (text in the
// connection's error text). Calls run on the caller's thread; one call at a
// time per connection.

#include "MultiPlatClient/Bundles.h"
#include "MultiPlatClient/ServiceCallTypes.h"

#include <cstdint>
#include <string>

class QZVOutputRecordBase;
struct UIContext;

long UITSServ(VQSVCInfoSTC* info, ServiceFunction service, std::string const& request,
              short processType, UITSOutput* output, CommFunction comm, void* commData,
              long reserved, long serviceId, QZVOutputRecordBase* answerRecord);
long UITSServEx(VQSVCInfoSTC* info, ServiceFunction service, std::string const& request,
                short processType, UITSOutput* output, CommFunction comm, void* commData,
                long reserved, long serviceId, QZVOutputRecordBase* answerRecord);
// Sends a bundle and fills its vector entries; 0 or -1.
long UITSServDirect(BUNDLEINFO* bundle, UIContext* context, QZVOutputRecordBase* answerRecord);

// An answer the Vault pushes after a process-type request (ReceivePushedAnswer
// in CommFraming.h; `wait` 0 takes only one already there): a failed end
// block gives its error message and -1; answer records go to `output` (one
// item, freed by its free function). 0, -1, or a protocol exception's code.
long UITSReceivePushedAnswer(Comm_server_block* block, UIContext* context, UITSOutput* output,
                             long wait);

// Sends a request of the service-name pair alone (service `name`, number
// `serviceId`) and releases its answer; the UITSServ result.
long UITSServNameOnly(Comm_server_block* block, UIContext* context, char const* name,
                      long serviceId);
// The Vault's text of a failed entry into the connection's error text and
// Vault error message.
void UITSTakeEntryError(BUNDLEVECENTRY const* entry, Comm_server_block* block);

// The request log line: the user, the bundle flag and at most the first two
// pairs, secret values shown as "*". UITSLogServiceCall traces it.
std::string UITSFormatServiceCall(char const* request, Comm_server_block* block, bool bundle);
void UITSLogServiceCall(char const* request, Comm_server_block* block, bool bundle);

int UITSOutputInit(UITSOutput* output);
int UITSOutputFree(UITSOutput* output);
void UItsserv_Free(void* pointer);
// A copy with `extra` more bytes of room; null when memory runs out.
UITSOutput* UITSOutputDuplicate(UITSOutput const* output, long extra);

// Request texts.
void AssignRequestString(std::string& request, char const* text);
void AppendStringToRequest(std::string& request, char const* text);
void AppendBytesToRequest(std::string& request, char const* bytes, long length);
void AppendIntToRequest(int value, std::string& request);
void AppendLongToRequest(long value, std::string& request);
void AppendPointerSizedToRequest(std::int64_t value, std::string& request);
void AppendFormattedToRequest(std::string& request, char const* format, ...)
    __attribute__((format(printf, 2, 3)));
void AppendSeparatorAndCount(std::string& request, Comm_server_block* block, int* pairs);
// 0 when the separator occurs exactly `pairs` times, -1 (with the 068 text)
// otherwise, -2 for an empty separator.
int CheckSeparatorCount(std::string const& request, Comm_server_block* block, int pairs);
// Replaces the value of the first pair whose id text is `idText`.
bool ReplaceRequestValue(char const* idText, char const* newValue, std::string& request);

// The process-wide certificate trust list file name (at most 260
// characters); set before logons start.
void SetCTLFileName(char const* format, char const* a = nullptr, char const* b = nullptr,
                    char const* c = nullptr);
char const* GetCTLFileName();
