/*
 * Carries out reads about a process (its code facts, its script, whether it maps a file) and
 * carries questions and results between two processes as bytes. The asking side uses
 * EncodeRequest, then DecodeAnswer, then Raise and the decoder of the operation's kind. The
 * serving side loops in Serve, which decodes a request, calls Run for each operation and sends one
 * answer. Run turns failures into fields of a Result, and Raise turns them back into exceptions.
 * Each encoder and its decoder must keep the same field order.
 */
#include "QZCallerFacts/QZCallerReadOps.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "OSObjects/CQZGOSOExceptions.h"
#include "QZCallerFacts/QZMappedCode.h"

namespace QZCallerReadOps {

namespace {

// The source the log lines and exceptions of this file name, its component's
// folder and its own, as the daemon's units are named (no reader of the logs
// looks for the engine's folder it had before the caller's facts had theirs).
constexpr char kSourceFile[] = "QZCallerFacts/QZCallerFacts/QZCallerReadOps";
constexpr uint32_t kRequestMark = 0x51524431;  // "QRD1"
constexpr uint32_t kAnswerMark = 0x51524131;   // "QRA1"
// An operation's value: three texts and a few numbers at most.
constexpr size_t kValueLimit = 3 * (kTextLimit + 4) + 32;

// The failure classes an operation raises again, by number.
enum : uint8_t {
    // These numbers travel in the answer as one byte, so both ends must agree on them.
    // DecodeAnswer accepts any byte here, and Raise treats one it does not know like kInternal.
    kInternal = 0,
    kFailedToFindPid = 1,
    kFailedToFindExePath = 2,
    kProcessHasNoArgs = 3,
};

// In the host's byte order: both ends are this build on this host.
class Writer {
public:
    void U8(uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
    void U32(uint32_t value) { Raw(&value, sizeof value); }
    void U64(uint64_t value) { Raw(&value, sizeof value); }
    void I32(int32_t value) { Raw(&value, sizeof value); }
    // At most kTextLimit bytes of it.
    void Text(std::string const& text) {
        // The length written is that of the cut text, so Reader::Text, which refuses anything
        // longer than kTextLimit, can read it back.
        size_t const size = std::min(text.size(), kTextLimit);
        U32(static_cast<uint32_t>(size));
        m_bytes.append(text, 0, size);
    }
    // Whole; at most kValueLimit bytes (an operation's value).
    void Bytes(std::string const& bytes) {
        U32(static_cast<uint32_t>(bytes.size()));
        m_bytes += bytes;
    }
    // Room for `size` bytes in all, made once.
    void Reserve(size_t size) { m_bytes.reserve(size); }
    std::string Take() { return std::move(m_bytes); }

private:
    void Raw(void const* data, size_t size) {
        m_bytes.append(static_cast<char const*>(data), size);
    }
    std::string m_bytes;
};

// Reads what a Writer wrote, never past `size`; false once a read would.
class Reader {
public:
    // Borrows the bytes without copying them, so the buffer must outlive the Reader.
    Reader(char const* bytes, size_t size) : m_at(bytes), m_left(size) {}
    bool U8(uint8_t& value) { return Raw(&value, sizeof value); }
    bool U32(uint32_t& value) { return Raw(&value, sizeof value); }
    bool U64(uint64_t& value) { return Raw(&value, sizeof value); }
    bool I32(int32_t& value) { return Raw(&value, sizeof value); }
    bool Text(std::string& text) { return Sized(text, kTextLimit); }
    bool Bytes(std::string& bytes) { return Sized(bytes, kValueLimit); }
    bool AtEnd() const { return m_left == 0; }

private:
    bool Sized(std::string& text, size_t limit) {
        uint32_t size = 0;
        // U32 has already taken its four bytes off m_left, so the length is compared with what
        // follows it. A refused length leaves the Reader behind the length field, so callers stop
        // at the first false.
        if (!U32(size) || size > limit || size > m_left)
            return false;
        text.assign(m_at, size);
        m_at += size;
        m_left -= size;
        return true;
    }
    bool Raw(void* data, size_t size) {
        if (size > m_left)
            return false;
        std::memcpy(data, m_at, size);
        m_at += size;
        m_left -= size;
        return true;
    }
    char const* m_at;
    size_t m_left;
};

// The entries of a loader variable: separated by `separators`, empty ones
// left out.
std::vector<std::string> LoaderEntries(std::string const& value, char const* separators) {
    std::vector<std::string> entries;
    // "a.so::b.so" gives "a.so" (0 to 4), an empty entry at 5 that is left out, and "b.so" (6 to
    // 10). Then at is 11, past the size of 10, and the loop ends. An empty value makes one pass
    // and yields nothing.
    for (size_t at = 0; at <= value.size();) {
        size_t end = value.find_first_of(separators, at);
        if (end == std::string::npos)
            end = value.size();
        if (end > at)
            entries.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    return entries;
}

std::string RunCode(int pid, std::optional<uid_t> ownUser) {
    // The loader reads LD_PRELOAD's entries separated by blanks or colons,
    // LD_AUDIT's by colons; a variable set twice counts with each value.
    struct Variable {
        char const* name;
        char const* separators;
    } const variables[] = {{"LD_PRELOAD", " \t:"}, {"LD_AUDIT", ":"}};
    // One read of the environment serves both variables.
    std::vector<std::vector<std::string>> const values =
        CQZGOSOProcess::GetEnvironmentValues(pid, {variables[0].name, variables[1].name});
    CodeFacts facts;
    // Keeps only the first entry that IsRootTrustedFile turns down, with LD_PRELOAD looked at
    // before LD_AUDIT. Once facts.variable is set, the remaining entries are skipped without
    // checking their files. The index pairs values[i] with variables[i], so the names must be
    // asked for in the order of the table.
    for (size_t i = 0; i < values.size() && facts.variable.empty(); ++i)
        for (std::string const& value : values[i])
            for (std::string const& entry : LoaderEntries(value, variables[i].separators))
                if (facts.variable.empty() && !CQZGOSOProcess::IsRootTrustedFile(entry)) {
                    facts.variable = variables[i].name;
                    facts.entry = entry;
                }
    // The environment is the caller's to rewrite: what counts is the code
    // it maps.
    facts.foreign = QZForeignMappedCode(pid, ownUser);
    // DecodeCode reads these three texts in this order. The first two are empty when no entry was
    // turned down.
    Writer out;
    out.Text(facts.variable);
    out.Text(facts.entry);
    out.Text(facts.foreign);
    return out.Take();
}

std::string RunScript(int pid) {
    // The value with the most fields: three texts, each with a four-byte length, and 4 + 8 + 8 =
    // 20 bytes of numbers, which fits the 32 that kValueLimit allows for them.
    CQZGOSOProcess::Script const script = CQZGOSOProcess::FindScript(pid);
    Writer out;
    out.Text(script.path.Cstr());
    out.I32(script.fd);
    out.U64(script.device);
    out.U64(script.inode);
    out.Text(script.reason);
    out.Text(script.commandLine);
    return out.Take();
}

// "start-end perms offset major:minor inode path" lines: the file is mapped
// when its device and inode are.
std::string RunMaps(int pid, uint64_t device, uint64_t inode) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/maps", pid);
    std::unique_ptr<FILE, int (*)(FILE*)> maps(std::fopen(name, "re"), &std::fclose);
    // A maps file that cannot be opened gives "not mapped" and no exception. Only the noted errno
    // can tell the caller of a shortage.
    if (!maps)
        CQZGOSODescriptorShortage::Note(errno);
    bool mapped = false;
    char line[512];
    // A line of more than 511 characters arrives in pieces. Only a piece that follows a newline is
    // parsed, since the rest of a long path could itself look like the fields of a mapping.
    bool lineStart = true;
    while (maps && !mapped && std::fgets(line, sizeof line, maps.get()) != nullptr) {
        bool const starts = lineStart;
        lineStart = std::strchr(line, '\n') != nullptr;
        unsigned major = 0, minor = 0;
        unsigned long long found = 0;
        // The device numbers are hexadecimal: "08:10" is major 8, minor 16. Mappings without a
        // file have inode 0, so found != 0 keeps them from matching a question about inode 0.
        mapped = starts &&
                 std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &found) == 3 &&
                 found != 0 && found == inode && makedev(major, minor) == device;
    }
    Writer out;
    out.U8(mapped ? 1 : 0);
    return out.Take();
}

template <class E>
[[noreturn]] void RaiseAs(char const* name, Result const& result) {
    // The original text replaces the exception's own through SetErrorStr, so the message reads as
    // it did where the read failed. Both prefix flags are false to add nothing to it.
    E raised(name, CQZGOSOProcess::__class__, result.codeEx, kSourceFile, __LINE__, false, false);
    raised.SetErrorStr(result.message.c_str());
    throw raised;
}

}  // namespace

Result Run(Operation const& operation) {
    Result result;
    // Cleared before each operation, so that the shortage read at the end belongs to this one and
    // not to an earlier one on the same process.
    CQZGOSODescriptorShortage::Clear();
    try {
        switch (operation.kind) {
            case Kind::Code:
                result.value = RunCode(operation.pid, operation.ownUser);
                break;
            case Kind::Script:
                result.value = RunScript(operation.pid);
                break;
            case Kind::Maps:
                result.value = RunMaps(operation.pid, operation.device, operation.inode);
                break;
        }
    } catch (CQZGException const& e) {
        result.raised = true;
        result.message = e.GetMessage();
        result.codeEx = e.GetCodeEx();
        if (dynamic_cast<CommonUtilsFailedToFindPid const*>(&e) != nullptr)
            result.failureClass = kFailedToFindPid;
        else if (dynamic_cast<CommonUtilsProcessHasNoArgs const*>(&e) != nullptr)
            result.failureClass = kProcessHasNoArgs;
        else if (dynamic_cast<CommonUtilsFailedToFindExePath const*>(&e) != nullptr)
            result.failureClass = kFailedToFindExePath;
    } catch (std::exception const& e) {
        result.raised = true;
        result.message = std::string("The process cannot be read: ") + e.what();
    }
    // Read after the handlers, so an operation that failed reports its shortage as well as one
    // that succeeded.
    result.shortage = CQZGOSODescriptorShortage::Seen();
    return result;
}

void Raise(Result const& result) {
    // Comes before the test of raised, because a read can succeed and still have met a shortage.
    // Only a flag crosses between the processes, so EMFILE stands in for whichever errno was noted
    // there.
    if (result.shortage)
        CQZGOSODescriptorShortage::Note(EMFILE);
    if (!result.raised)
        return;
    // The cases need no break because RaiseAs never returns.
    switch (result.failureClass) {
        case kFailedToFindPid:
            RaiseAs<CommonUtilsFailedToFindPid>("CommonUtilsFailedToFindPid", result);
        case kFailedToFindExePath:
            RaiseAs<CommonUtilsFailedToFindExePath>("CommonUtilsFailedToFindExePath", result);
        case kProcessHasNoArgs:
            RaiseAs<CommonUtilsProcessHasNoArgs>("CommonUtilsProcessHasNoArgs", result);
        default:
            RaiseAs<CommonUtilsInternalErrorException>("CommonUtilsInternalErrorException", result);
    }
}

CodeFacts DecodeCode(Result const& result) {
    CodeFacts facts;
    Reader in(result.value.data(), result.value.size());
    // A value that is cut, too long or empty sets foreign, so it cannot pass for a process without
    // findings. A raised result normally has an empty value and would end here too, so call Raise
    // first.
    if (!in.Text(facts.variable) || !in.Text(facts.entry) || !in.Text(facts.foreign) || !in.AtEnd())
        facts.foreign = "the answer of its reads is not one of its facts";
    return facts;
}

CQZGOSOProcess::Script DecodeScript(Result const& result) {
    CQZGOSOProcess::Script script;
    std::string path;
    int32_t fd = -1;
    Reader in(result.value.data(), result.value.size());
    if (!in.Text(path) || !in.I32(fd) || !in.U64(script.device) || !in.U64(script.inode) ||
        !in.Text(script.reason) || !in.Text(script.commandLine) || !in.AtEnd()) {
        // device and inode are read straight into script, so a fresh Script drops whatever was
        // filled in before the read failed.
        script = CQZGOSOProcess::Script();
        script.reason = "the answer of its reads is not one of its facts";
        return script;
    }
    script.path = MuscleString(path.c_str());
    script.fd = fd;
    return script;
}

bool DecodeMaps(Result const& result) {
    uint8_t mapped = 0;
    Reader in(result.value.data(), result.value.size());
    // True only for exactly one byte of value 1. An empty or longer value counts as not mapped.
    return in.U8(mapped) && in.AtEnd() && mapped == 1;
}

std::string EncodeRequest(uint64_t number, std::vector<Operation> const& operations) {
    Writer out;
    // The head takes 4 + 8 + 4 = 16 bytes and each operation 1 + 4 + 8 + 8 + 8 = 29, so two
    // operations make 74. The count is not limited here, but DecodeRequest refuses more than
    // kMaxOperations.
    out.U32(kRequestMark);
    out.U64(number);
    out.U32(static_cast<uint32_t>(operations.size()));
    for (Operation const& operation : operations) {
        out.U8(static_cast<uint8_t>(operation.kind));
        out.I32(operation.pid);
        out.U64(operation.device);
        out.U64(operation.inode);
        // The own user as a number, -1 for none.
        out.U64(operation.ownUser ? static_cast<uint64_t>(*operation.ownUser) : ~uint64_t{0});
    }
    return out.Take();
}

bool DecodeRequest(char const* bytes, size_t size, uint64_t& number,
                   std::vector<Operation>& operations) {
    Reader in(bytes, size);
    uint32_t mark = 0, count = 0;
    uint64_t asked = 0;
    // The count is checked before the vector is sized by it, so a wrong count cannot ask for a
    // huge allocation.
    if (!in.U32(mark) || mark != kRequestMark || !in.U64(asked) || !in.U32(count) ||
        count > kMaxOperations)
        return false;
    std::vector<Operation> read(count);
    for (Operation& operation : read) {
        uint8_t kind = 0;
        int32_t pid = 0;
        uint64_t ownUser = 0;
        // The kind is checked as a number before the cast, so a byte outside 1 to 3 never reaches
        // the switch in Run.
        if (!in.U8(kind) || kind < 1 || kind > 3 || !in.I32(pid) || !in.U64(operation.device) ||
            !in.U64(operation.inode) || !in.U64(ownUser))
            return false;
        operation.kind = static_cast<Kind>(kind);
        operation.pid = pid;
        // All 64 bits set means no own user. A 32-bit uid of all ones is widened to 0xFFFFFFFF and
        // stays distinct from it.
        if (ownUser != ~uint64_t{0})
            operation.ownUser = static_cast<uid_t>(ownUser);
    }
    if (!in.AtEnd())
        return false;
    // The caller's variables change only from here on; a refused request leaves them as they were.
    number = asked;
    operations = std::move(read);
    return true;
}

std::string EncodeAnswer(uint64_t number, std::vector<Result> const& results) {
    Writer out;
    // The head, and each result's flags, class, code and two sized texts.
    size_t size = 16;
    // 14 is 1 + 1 + 4 for flags, class and code and 4 + 4 for the two lengths. One result with a
    // 10-byte message and a 1-byte value gives 16 + 14 + 10 + 1 = 41.
    for (Result const& result : results)
        size += 14 + std::min(result.message.size(), kTextLimit) + result.value.size();
    out.Reserve(size);
    out.U32(kAnswerMark);
    out.U64(number);
    out.U32(static_cast<uint32_t>(results.size()));
    for (Result const& result : results) {
        // Bit 1 is raised and bit 2 is shortage, so 3 is the highest value and DecodeAnswer
        // refuses anything above it.
        out.U8(static_cast<uint8_t>((result.raised ? 1 : 0) | (result.shortage ? 2 : 0)));
        out.U8(result.failureClass);
        out.I32(result.codeEx);
        out.Text(result.message);
        // A few texts of at most kTextLimit bytes each, whole (a cut value
        // would read as another one).
        out.Bytes(result.value);
    }
    return out.Take();
}

bool AnswerNumber(char const* bytes, size_t size, uint64_t& number) {
    Reader in(bytes, size);
    uint32_t mark = 0;
    // Looks at the head only, so a true result says which question is answered, not that the rest
    // can be decoded.
    return in.U32(mark) && mark == kAnswerMark && in.U64(number);
}

bool DecodeAnswer(char const* bytes, size_t size, uint64_t number, size_t expected,
                  std::vector<Result>& results) {
    Reader in(bytes, size);
    uint32_t mark = 0, count = 0;
    uint64_t answered = 0;
    // An answer to another question, or with another number of results, is refused before anything
    // is allocated. Results carry no operation of their own and are matched by position, so the
    // count must be exact.
    if (!in.U32(mark) || mark != kAnswerMark || !in.U64(answered) || answered != number ||
        !in.U32(count) || count != expected)
        return false;
    std::vector<Result> read(count);
    for (Result& result : read) {
        uint8_t flags = 0;
        int32_t codeEx = 0;
        if (!in.U8(flags) || flags > 3 || !in.U8(result.failureClass) || !in.I32(codeEx) ||
            !in.Text(result.message) || !in.Bytes(result.value))
            return false;
        result.raised = (flags & 1) != 0;
        result.shortage = (flags & 2) != 0;
        result.codeEx = codeEx;
    }
    if (!in.AtEnd())
        return false;
    results = std::move(read);
    return true;
}

namespace {

// The daemon's answer word on `fd`, mapped shared and its descriptor
// closed; null where `fd` holds no file of eight bytes or more.
std::atomic<uint64_t>* MapAnswerWord(int fd) {
    if (fd < 0)
        return nullptr;
    struct stat status {};
    void* mapped = MAP_FAILED;
    // The size is checked because touching a mapped page that lies wholly past the end of the file
    // raises SIGBUS. The mapping stays valid after the descriptor is closed.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size >= static_cast<off_t>(sizeof(uint64_t)))
        mapped = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return mapped == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(mapped);
}

}  // namespace

// Handles one request at a time until the peer closes the socket (0) or a request or a socket call
// fails (1). Without an answer word it serves just the same and only leaves out the store.
int Serve(int socket, int answerWord) {
    std::atomic<uint64_t>* const answered = MapAnswerWord(answerWord);
    // On a socket that keeps message boundaries, MSG_TRUNC makes recv return the full length of a
    // message even when it was cut to the buffer. An oversized request therefore shows as more
    // than kMaxRequest and is not decoded from its first part.
    std::vector<char> request(kMaxRequest + 1);
    for (;;) {
        ssize_t const got = ::recv(socket, request.data(), request.size(), MSG_TRUNC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            return 0;
        std::vector<Operation> operations;
        uint64_t number = 0;
        // The negative case is tested first, since the cast to size_t would turn it into a huge
        // length. A request that cannot be decoded gets no answer; the loop ends instead.
        if (got < 0 || static_cast<size_t>(got) > kMaxRequest ||
            !DecodeRequest(request.data(), static_cast<size_t>(got), number, operations))
            return 1;
        std::vector<Result> results;
        results.reserve(operations.size());
        // One result per operation, in the order asked. Run records a failed read in its Result,
        // so the operations after it still run.
        for (Operation const& operation : operations)
            results.push_back(Run(operation));
        std::string const answer = EncodeAnswer(number, results);
        ssize_t sent;
        do {
            // MSG_NOSIGNAL makes a closed peer show as EPIPE instead of killing the process with
            // SIGPIPE. That case then returns 0, like a close seen by recv.
            sent = ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0)
            return errno == EPIPE || errno == ECONNRESET ? 0 : 1;
        // After the send: a word that names the question tells that its
        // answer is in the socket.
        if (answered != nullptr)
            answered->store(number, std::memory_order_release);
    }
}

}  // namespace QZCallerReadOps
