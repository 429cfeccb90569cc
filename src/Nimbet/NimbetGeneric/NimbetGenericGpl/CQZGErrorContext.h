#pragma once
// The generic layer's way to report a failure through the calling thread's
// error stack: give the log context (product "Nimb", the raising class and
// source file, empty user, Vault, Safe and request id) and the log category,
// then set the message with g_ThreadError.GetRef().SetError(code, ...),
// which logs it and returns its (negative) number.
//
//     PrepareErrorContext(typeid(CQZGFileLock*).name(), kSourceFile, __LINE__, 1);
//     return g_ThreadError.GetRef().SetError("QZSTM058E", path, 1, errno);
//
// Per thread; never fails.

// Category 1 is the abnormal category of the log manager.
void PrepareErrorContext(char const* className, char const* sourceFile, int line,
                         long category = 1);
