/*
 * Creates the folder on the first call and answers later calls from the remembered name and errno;
 * one mutex covers both, so concurrent first callers cannot create two folders.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTemporaryFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_FolderLock;
char g_FolderName[32];  // first byte 0 until the folder was first asked for
int g_CreationError = 0;

}  // namespace

int GetTemporaryFolderName(unsigned long length, char* buffer) {
    int result;
    {
        std::lock_guard<std::mutex> hold(g_FolderLock);
        if (g_FolderName[0] == '\0') {
            strcpy(g_FolderName, "NIMBETXXXXXX");
            if (mkdtemp(g_FolderName) == nullptr) {
                g_CreationError = errno;
                // A failed mkdtemp may have altered the template, so it is restored; its non-zero
                // first byte also keeps later calls from trying again.
                strcpy(g_FolderName, "NIMBETXXXXXX");
            }
        }
        result = g_CreationError;
        if (buffer != nullptr && length > 0) {
            // At most length - 2 characters, always terminated.
            size_t const room = length >= 2 ? length - 2 : 0;
            // For a length of 8, room is 6: "NIMBET" is copied and bytes 6 and 7 become zero.
            size_t const n = strnlen(g_FolderName, room);
            memcpy(buffer, g_FolderName, n);
            buffer[n] = '\0';
            buffer[length - 1] = '\0';
        }
    }
    return result;
}
