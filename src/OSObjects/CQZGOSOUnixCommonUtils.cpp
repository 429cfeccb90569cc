// Descriptor reads and writes of CQZGOSOUnixCommonUtils and the
// length-prefixed record that processes of this system exchange over pipes.

#include "OSObjects/CQZGOSOUnixCommonUtils.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTransferFailure.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

char const CQZGOSOUnixCommonUtils::__class__[] = "CQZGOSOUnixCommonUtils";

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOUtilsCommonUnix";
constexpr char const* kClass = CQZGOSOUnixCommonUtils::__class__;

[[noreturn]] void RaiseTransferFailure(int err, char const* code, int fd) {
    OSORaiseTransferFailure(kClass, kSourceFile, err, code, fd);
}

[[noreturn]] void RaiseEndOfFile(int fd) {
    OSO_THROW(UnixCommonUtilsIOEOFException, kClass, -1, kSourceFile, "QZSCU011E", fd);
}

// The transient copy of bytes read from or written to a descriptor. What
// passes over these pipes and terminals may be a password (the privileged
// front end reads one), so the copy is wiped on every way out, exceptions
// included.
class WipedBytes {
public:
    explicit WipedBytes(size_t size) : m_bytes(size, '\0') {}
    ~WipedBytes() { explicit_bzero(m_bytes.data(), m_bytes.size()); }
    WipedBytes(WipedBytes const&) = delete;
    WipedBytes& operator=(WipedBytes const&) = delete;
    char* data() { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<char> m_bytes;
};

// One read request of at most n - 1 bytes into a zeroed buffer of n bytes
// (one byte for n < 2, which asks for nothing and so meets the end of file).
ssize_t ReadOnce(int fd, WipedBytes& buffer) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size() - 1);
    if (got == 0)
        RaiseEndOfFile(fd);
    if (got < 0)
        RaiseTransferFailure(errno, "QZSCU012E", fd);
    return got;
}

size_t ReadBufferSize(int n) {
    return n > 1 ? static_cast<size_t>(n) : 1u;
}

// Reads exactly `size` bytes; a signal in between does not break the record.
void ReadExactly(int fd, char* out, size_t size) {
    size_t have = 0;
    while (have < size) {
        ssize_t got = ::read(fd, out + have, size - have);
        if (got == 0)
            RaiseEndOfFile(fd);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            RaiseTransferFailure(errno, "QZSCU012E", fd);
        }
        have += static_cast<size_t>(got);
    }
}

// Writes all bytes, resuming after partial writes and signals; a descriptor
// that is non-blocking is waited for once part of the record is out, since
// stopping there would leave half a record in the stream.
void WriteExactly(int fd, char const* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && done > 0) {
                pollfd wait = {fd, POLLOUT, 0};
                if (::poll(&wait, 1, -1) >= 0 || errno == EINTR)
                    continue;
            }
            RaiseTransferFailure(errno, "QZSCU014E", fd);
        }
        done += static_cast<size_t>(put);
    }
}

int CheckedWriteResult(ssize_t put, int fd) {
    if (put < 0)
        RaiseTransferFailure(errno, "QZSCU014E", fd);
    return static_cast<int>(put);
}

}  // namespace

MuscleString CQZGOSOUnixCommonUtils::Read(int fd, int n) {
    WipedBytes buffer(ReadBufferSize(n));
    ReadOnce(fd, buffer);
    return MuscleString(buffer.data());
}

CQZGBuffer CQZGOSOUnixCommonUtils::ReadBuffer(int fd, int n) {
    WipedBytes buffer(ReadBufferSize(n));
    ssize_t const got = ReadOnce(fd, buffer);
    CQZGBuffer result;
    result.Set(buffer.data(), static_cast<unsigned long>(got));
    return result;
}

MuscleString CQZGOSOUnixCommonUtils::ReadWithLength(int fd) {
    char field[sizeof(int32_t)];
    ReadExactly(fd, field, sizeof field);
    int32_t length = 0;
    std::memcpy(&length, field, sizeof length);  // native byte order
    if (length < 1 || length > MAX_RECORD_LENGTH + 1)
        OSO_THROW_TEXT(UnixCommonUtilsIOException, kClass, EMSGSIZE, kSourceFile,
                       "020E Invalid record length %d on fd %d (allowed: 1 to %d).", length, fd,
                       MAX_RECORD_LENGTH + 1);
    WipedBytes body(static_cast<size_t>(length) + 1);
    ReadExactly(fd, body.data(), static_cast<size_t>(length));
    return MuscleString(body.data());
}

bool CQZGOSOUnixCommonUtils::IsReadyForWrite(int fd) {
    pollfd query = {fd, static_cast<short>(POLLOUT | POLLWRNORM), 0};
    int count = ::poll(&query, 1, 0);
    if (count < 0)
        OSO_THROW(UnixCommonUtilsPollException, kClass, -1, kSourceFile, "QZSCU013E", errno);
    return count != 0;
}

int CQZGOSOUnixCommonUtils::Write(int fd, MuscleString const& text) {
    return CheckedWriteResult(::write(fd, text.Cstr(), text.Length()), fd);
}

int CQZGOSOUnixCommonUtils::WriteBuffer(int fd, CQZGBuffer const& buffer) {
    return CheckedWriteResult(::write(fd, buffer.Data(), buffer.Size()), fd);
}

int CQZGOSOUnixCommonUtils::Write(int fd, char c) {
    ssize_t put = ::write(fd, &c, 1);
    if (put < 0) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsIOException, kClass, err, kSourceFile, "QZSCU014E", fd, err);
    }
    return static_cast<int>(put);
}

int CQZGOSOUnixCommonUtils::WriteWithLength(int fd, MuscleString const& text) {
    unsigned length = text.Length();
    if (length > static_cast<unsigned>(MAX_RECORD_LENGTH))
        OSO_THROW_TEXT(UnixCommonUtilsIOException, kClass, EMSGSIZE, kSourceFile,
                       "021E Record of %u bytes for fd %d is longer than %d bytes.", length, fd,
                       MAX_RECORD_LENGTH);
    WipedBytes record(length + 5u);
    int32_t field = static_cast<int32_t>(length + 1);
    std::memcpy(record.data(), &field, sizeof field);
    std::memcpy(record.data() + 4, text.Cstr(), length);
    WriteExactly(fd, record.data(), record.size());
    return static_cast<int>(record.size());
}

MuscleString CQZGOSOUnixCommonUtils::NextRecordPart(MuscleString& record,
                                                    MuscleString const& separator) {
    std::string rest(record.Cstr(), record.Length());
    std::string sep(separator.Cstr(), separator.Length());
    // Exactly one character goes, whatever the separator's length.
    if (rest.compare(0, sep.size(), sep) == 0 && !rest.empty())
        rest.erase(0, 1);
    if (rest.empty()) {
        record = MuscleString();
        return MuscleString();
    }
    std::string part = rest.substr(0, rest.find(sep));
    if (!part.empty())
        rest.erase(0, part.size());
    record = MuscleString(rest.c_str());
    return MuscleString(part.c_str());
}
