#pragma once
// The reads of a calling process that can block on that process itself, as
// operations that run in a reader process of the daemon's (QZCallerReader)
// or, where none was started (tools, tests), in the calling thread.
//
// Why: a read of /proc/<pid>/environ, cmdline, maps or map_files takes the
// process's address-space lock, and a process whose own thread holds that
// lock (a mapping of a file of its own FUSE file system that never answers)
// makes every such read wait in the kernel, where only a fatal signal to the
// whole reading process ends the wait. A stat of a file on a file system
// that can hang (NFS, FUSE with allow_other) waits likewise, and once the
// FUSE server has taken the request not even that ends it. Made in a
// process of their own, such reads cost only that process.
//
// The operations (Kind), each of one process:
//   Code(pid, ownUser): what the process may run that is not its own:
//                the first entry of LD_PRELOAD or LD_AUDIT in the
//                environment it was started with that is not a file of
//                root's in folders of root's (IsRootTrustedFile), and
//                QZForeignMappedCode with `ownUser` (its maps, the stat of
//                every file it maps and of its folders, the first bytes of
//                its mapped files through map_files). Any read added to
//                those rules runs in the reader with them.
//   Script(pid): CQZGOSOProcess::FindScript (its command line, its
//                environment, its descriptors' files).
//   Maps(pid, device, inode): whether its maps name that file.
// An operation's result travels as bytes (Encode*, Decode*); a failure it
// raised travels as its class (one of the OS objects' process failures,
// others as CommonUtilsInternalErrorException) and message, and is raised
// again by Raise. Texts are cut to kTextLimit bytes, so a batch of
// kMaxOperations answers in one message of at most kMaxAnswer bytes.
//
// Serve is the reader process's loop: one request message (a batch of
// operations) in, one answer message out, on a SOCK_SEQPACKET socket, until
// the other end closes it. A request carries the number of its question,
// and its answer the same number: an answer is taken only for the question
// it names, never for a later one. Where `answerWord` is open (the
// daemon's answer word, QZCallerReader::kAnswerWord), Serve maps it and,
// after each answer has gone out, writes the answered question's number
// into it. Plain functions without state besides each thread's
// descriptor-shortage mark (carried in the result); any thread.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"

namespace QZCallerReadOps {

enum class Kind : uint8_t { Code = 1, Script = 2, Maps = 3 };

struct Operation {
    Kind kind = Kind::Code;
    int pid = 0;
    uint64_t device = 0;                          // Maps
    uint64_t inode = 0;                           // Maps
    std::optional<uid_t> ownUser = std::nullopt;  // Code
};

// What one operation gave: its encoded value, or the failure it raised.
struct Result {
    bool raised = false;
    uint8_t failureClass = 0;
    std::string message;  // the failure's
    int codeEx = -1;
    // Whether the read was refused a descriptor of its own (EMFILE,
    // ENFILE): the shortage is the reader's, not the caller's.
    bool shortage = false;
    std::string value;
};

// The Code operation's facts.
struct CodeFacts {
    // The loader variable and its entry that is not root's; empty: none.
    std::string variable;
    std::string entry;
    // QZForeignMappedCode's text; empty: every file it maps executable
    // passes.
    std::string foreign;
};

constexpr size_t kMaxOperations = 8;
constexpr size_t kTextLimit = 4096;
constexpr size_t kMaxRequest = 16 + kMaxOperations * 40;
constexpr size_t kMaxAnswer = 16 + kMaxOperations * (4 * kTextLimit + 64);

// Runs the operation here.
Result Run(Operation const& operation);
// Raises the failure the result carries (nothing when it raised none).
void Raise(Result const& result);

// The values of the operations' results (Raise first).
CodeFacts DecodeCode(Result const& result);
CQZGOSOProcess::Script DecodeScript(Result const& result);
bool DecodeMaps(Result const& result);

// A batch, question `number`, and its answers as message bytes; false
// (nothing taken) for bytes that are not one whole message of the kind,
// and for an answer that is not question `number`'s.
std::string EncodeRequest(uint64_t number, std::vector<Operation> const& operations);
bool DecodeRequest(char const* bytes, size_t size, uint64_t& number,
                   std::vector<Operation>& operations);
std::string EncodeAnswer(uint64_t number, std::vector<Result> const& results);
bool DecodeAnswer(char const* bytes, size_t size, uint64_t number, size_t expected,
                  std::vector<Result>& results);
// The number of the question an answer names; false for bytes that do not
// begin as an answer.
bool AnswerNumber(char const* bytes, size_t size, uint64_t& number);

// The reader's loop on `socket`; its exit status: 0 once the daemon's end
// is closed, 1 for a message that is no request.
int Serve(int socket, int answerWord = -1);

}  // namespace QZCallerReadOps
