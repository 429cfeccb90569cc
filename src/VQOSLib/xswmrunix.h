// Locks of the OS layer built from other parts: a shared resource made of
// several critical sections (shared = one of them, exclusive = all), and a
// single-writer / multiple-reader lock over a process mutex and a condition.
//
// Failure: creations return null; the other calls return nothing or a flag.
// Every call may be made from any thread. Nothing throws.
#pragma once

#include "VQOSLib/xsyncunix.h"

#include <pthread.h>
#include <cstdint>

// ---- shared resource -------------------------------------------------------
// `count` critical sections; -1 means one per configured processor.
// A shared lock (mode 1) enters one free section, an exclusive lock all.
struct XSharedResource {
    int64_t count;
    XCRITICAL_SECTION* sections;
};
XSharedResource* XCreateSharedResource(int64_t count);
void XLockSharedResource(XSharedResource* resource, int mode);
void XUnlockSharedResource(XSharedResource* resource);
void XDeleteSharedResource(XSharedResource* resource);

// ---- single-writer / multiple-reader lock ----------------------------------
// Waiting writers have preference over new readers. The lock keeps no owner
// list: each release must follow a successful wait or write-if-can.
struct XSWMRLock {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    int64_t waitingWriters;
    int64_t state;  // n > 0 readers, -1 a writer, 0 free
};
XSWMRLock* XCreateSWMRLock(void* unused);
void XSWMRLockWaitRead(XSWMRLock* lock);
void XSWMRLockWaitWrite(XSWMRLock* lock);
bool XSWMRLockWriteIfCan(XSWMRLock* lock);
void XSWMRLockRelease(XSWMRLock* lock);
void XSWMRLockDelete(XSWMRLock* lock);
