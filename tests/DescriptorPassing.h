#pragma once
// One descriptor passed between processes over a local socket: a message
// of one byte that carries it (SCM_RIGHTS). System calls only, on the
// caller's stack: safe in a child between fork and exec.

#include <sys/socket.h>

#include <cstring>

namespace fdpass {

// A message of one byte with room for one descriptor.
struct OneByte {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    explicit OneByte(char value) : byte(value) {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    OneByte(OneByte const&) = delete;
    OneByte& operator=(OneByte const&) = delete;
};

// Sends `fd` over `socket` with the byte `byte`; true when sent.
inline bool Send(int socket, int fd, char byte = 0) {
    OneByte sent(byte);
    cmsghdr* header = CMSG_FIRSTHDR(&sent.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(socket, &sent.message, 0) == 1;
}

// The descriptor that the next message on `socket` carries (recvmsg's
// `flags`, MSG_CMSG_CLOEXEC among them); -1 when it carries none.
inline int Receive(int socket, int flags = 0) {
    OneByte got(0);
    if (::recvmsg(socket, &got.message, flags) != 1)
        return -1;
    cmsghdr const* header = CMSG_FIRSTHDR(&got.message);
    if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

}  // namespace fdpass
