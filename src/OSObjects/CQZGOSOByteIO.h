#pragma once
// Byte-counted transfers on a descriptor for the terminal objects and the
// relays built on them: what passes through a terminal may hold NUL bytes,
// so lengths are counts, never the position of the first NUL.
//
// ReadSome: one successful read of 1 .. size bytes (a signal before any byte
// arrives is retried); 0 bytes (end of file) raises
// UnixCommonUtilsIOEOFException (QZSCU011E), a failure the errno's class of
// CQZGOSOExceptions.h with QZSCU012E.
// WriteAll: writes every byte, resuming after partial writes and signals (a
// non-blocking descriptor is waited for); a failure raises the errno's class
// with QZSCU014E. Nothing is kept between calls.

#include <cstddef>

namespace CQZGOSOByteIO {

size_t ReadSome(int fd, char* out, size_t size);
void WriteAll(int fd, char const* data, size_t size);

}  // namespace CQZGOSOByteIO
