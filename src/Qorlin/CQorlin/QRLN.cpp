#include "Qorlin/CQorlin/QRLN.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Qorlin/QorlinCommon/CQRLNRequest.h"
#include "Qorlin/QorlinCommon/CQRLNRequestsMgr.h"
#include "Qorlin/QorlinCommon/CQRLNResponse.h"

// Handles are CQRLNObject pointers: every handle is made from one and turned
// back into one before it is turned into its own class.

namespace {

CQRLNObject* ObjectOf(QRLN_HANDLE handle) {
    return static_cast<CQRLNObject*>(handle);
}

QRLN_HANDLE HandleOf(CQRLNObject* object) {
    return static_cast<QRLN_HANDLE>(object);
}

// A NULL text is the empty string.
Stringic TextOf(char const* text) {
    return Stringic(text != nullptr ? text : "");
}

// The frame of the calls that keep their failure on a handle: no handle, no
// call; the handle's error cleared first; a failure recorded and turned into
// the failure result. Nothing leaves a flat function as an exception.
template <class Result, class Call>
Result Framed(CQRLNObject* object, Result failure, Call&& call) {
    if (object == nullptr)
        return failure;
    object->SetEmptyError();
    try {
        return call();
    } catch (CQZGException const& e) {
        object->SetErrorFromException(e);
    } catch (std::exception const& e) {
        object->SetError(-1, Stringic(e.what()));
    }
    return failure;
}

void ReleaseArray(char** data) {
    for (char** entry = data; *entry != nullptr; ++entry) {
        // The values are passwords and their properties.
        ::explicit_bzero(*entry, std::strlen(*entry));
        delete[] * entry;
    }
    delete[] data;
}

// The values as a NULL-terminated array of copies, each its own allocation.
char** ArrayOf(CKWDAttributeValues const& values) {
    struct Guard {
        char** data;
        ~Guard() {
            if (data != nullptr)
                ReleaseArray(data);
        }
    } array{new char*[values.size() + 1]()};
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::size_t const length = values[i].Length();
        array.data[i] = new char[length + 1];
        std::memcpy(array.data[i], values[i].Cstr(), length + 1);
    }
    char** const data = array.data;
    array.data = nullptr;
    return data;
}

// The process's exit handlers (the C++ ABI's), and this library's handle
// among the loaded objects.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* object);
extern "C" void* __dso_handle;

void EndAtExit(void*) {
    QRLN_TerminateEnv();
}

// The environment ends at the process's exit while the library's static
// objects still stand. Exit handlers run in the reverse order of their
// registration, and the library's objects registered their destructors when
// it was loaded or when the first request made them: before this handler,
// which the end of the first request registers. The loader's unload hook
// alone (dll_fini) comes too late in a process that opened the library with
// dlopen: there the objects' destructors run at exit before it. Registered
// with the library's handle, the handler also runs when the library is
// closed (dlclose), after dll_fini, and then finds nothing left to end.
pthread_once_t g_endAtExit = PTHREAD_ONCE_INIT;

void RegisterEndAtExit() {
    __cxa_atexit(EndAtExit, nullptr, &__dso_handle);
}

}  // namespace

extern "C" {

QRLN_HANDLE QRLN_CreateRequest(const char* type) {
    try {
        std::unique_ptr<CQRLNRequest> request(
            CQRLNRequest::CreateRequest(TextOf(type), CQRLNRequest::MESSAGE_SOURCE_CLIENT));
        request->SetSdkType(CKWDRequestBase::SDK_TYPE_CLIENT_LIBRARY);
        return HandleOf(request.release());
    } catch (CQZGException const&) {
    } catch (std::exception const&) {
    }
    return nullptr;
}

int QRLN_SetAttribute(QRLN_HANDLE request, const char* name, const char* value) {
    CQRLNObject* object = ObjectOf(request);
    return Framed(object, -1, [&] {
        static_cast<CQRLNRequest*>(object)->SetAttribute(TextOf(name), TextOf(value));
        return 0;
    });
}

int QRLN_GetPassword(QRLN_HANDLE request, QRLN_HANDLE* response) {
    if (response == nullptr)
        return -1;
    CQRLNObject* object = ObjectOf(request);
    int const result = Framed(object, -1, [&] {
        CQRLNRequestsMgr* manager = CQRLNRequestsMgr::Instance();
        manager->Init();
        std::unique_ptr<CQRLNResponse> answer(
            manager->RunRequest(static_cast<CQRLNRequest*>(object)));
        *response = HandleOf(answer.release());
        return 0;
    });
    // After the request, started or not: what it made on first use is then
    // older than the handler too.
    ::pthread_once(&g_endAtExit, RegisterEndAtExit);
    return result;
}

char** QRLN_GetAttribute(QRLN_HANDLE response, const char* name) {
    CQRLNObject* object = ObjectOf(response);
    return Framed(object, static_cast<char**>(nullptr), [&] {
        return ArrayOf(static_cast<CQRLNResponse*>(object)->GetAttribute(TextOf(name)));
    });
}

void QRLN_ReleaseAttributeData(char*** data) {
    if (data == nullptr || *data == nullptr)
        return;
    ReleaseArray(*data);
    *data = nullptr;
}

int QRLN_GetErrorCode(QRLN_HANDLE handle) {
    return handle != nullptr ? ObjectOf(handle)->GetErrorCode() : 0;
}

const char* QRLN_GetErrorMsg(QRLN_HANDLE handle) {
    return handle != nullptr ? ObjectOf(handle)->GetErrorMsg().Cstr() : nullptr;
}

void QRLN_ReleaseHandle(QRLN_HANDLE* handle) {
    if (handle == nullptr || *handle == nullptr)
        return;
    delete ObjectOf(*handle);
    // No dangling handle: a second release, or a call on it, meets NULL.
    *handle = nullptr;
}

void dll_init(void) {}

void dll_fini(void) {
    QRLN_TerminateEnv();
}

// The load and unload hooks. dll_init depends on nothing, so the place of
// __init__ among the library's static constructors does not matter.
__attribute__((constructor)) void __init__() {
    dll_init();
}

__attribute__((destructor)) void __fini__() {
    dll_fini();
}

}  // extern "C"

void QRLN_TerminateEnv() {
    try {
        CQRLNRequestsMgr::Terminate();
    } catch (CQZGException const&) {
    } catch (std::exception const&) {
    }
}
