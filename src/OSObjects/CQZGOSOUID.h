#pragma once
// The ids given to a socket file by the server side of a Unix-domain socket
// object: `first` becomes the file's group, `second` its owning user.

#include <cstdint>

struct CQZGOSOUID {
    uint32_t first = 0;   // group id
    uint32_t second = 0;  // user id
};
