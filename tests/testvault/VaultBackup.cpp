// The backup services of the test Vault.
//
// "BackupGetFileServ": played with the Safe's object of that folder and
// name, sent over the data connection as a file retrieve sends it.
//
// "RestorePutFileServ": the file the client sends (the store's data phase,
// VaultStore.cpp) is restored as the object of that folder and name in the
// Safe, which reads it back at once; the Vault keeps the list of what was
// restored into each Safe. Its answer has no records.
//
// "SyncSafeServ" (the synchronisation after a restore): each object restored
// into SafeName since its last synchronisation is copied into
// TargetSafeName, in restore order; the answer's data are one text per
// object ("<folder>\<name>", each ended by a zero byte) and the empty text.
// A Safe or target the user cannot see fails with OWBTS010E and takes
// nothing.
//
// "GenerateFullBackupServ": the backup's file number (the Vault's count of
// full backups, from 1) as the answer's raw part, 8 bytes in the client's
// host order, then one backup file (47) per Safe of the seed, in seed order:
// "<BackupPoolName>/<Safe>", the Vault's clock, object type 0, and the
// bytes of the Safe's seeded objects.
//
// The requests name the folder apart (with its trailing backslash), so the
// transfers' own file name is made of both.

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultFiles.h"
#include "testvault/VaultServices.h"

namespace testvault {

namespace {

// The objects restored into each Safe (by its name in lower case) and not
// yet synchronised, as folder and name.
struct Restored {
    std::string folder;
    std::string name;
};
std::mutex g_RestoredLock;
std::map<std::string, std::vector<Restored>>& RestoredObjects() {
    static std::map<std::string, std::vector<Restored>> restored;
    return restored;
}
std::atomic<std::int64_t> g_FullBackups{0};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The request's folder (without its trailing backslash) and name; the
// request's FILENAME becomes both joined, as a whole-file transfer names it.
Restored JoinFolderAndName(ServiceRequest& request) {
    Restored place{TrimFolder(request.Text(VQSVCKEYWORD_ID_FOLDERNAME)),
                   request.Text(VQSVCKEYWORD_ID_FILENAME)};
    for (RequestKeyword& keyword : request.keywords)
        if (keyword.id == VQSVCKEYWORD_ID_FILENAME)
            keyword.value = place.folder.empty() ? place.name : place.folder + "\\" + place.name;
    if (place.folder.empty())
        place.folder = "Root";
    return place;
}

// The Safe of that name when the session's user is one of its members.
SeedSafe const* VisibleSafe(Exchange& exchange, std::string const& name, RequestAnswer& answer) {
    SeedSafe const* safe = exchange.Seed().FindSafe(name);
    if (safe != nullptr && exchange.Seed().Access(*safe, exchange.session->userName) != 0)
        return safe;
    answer.Fail("OWBTS010E Safe " + name + " was not found.\n");
    return nullptr;
}

}  // namespace

bool ServeBackupGetFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    JoinFolderAndName(exchange.message.requests[index]);
    return ServeGetFile(exchange, index, answer);
}

bool ServeRestorePutFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest& request = exchange.message.requests[index];
    Restored const place = JoinFolderAndName(request);
    std::string const safe = request.Text(VQSVCKEYWORD_ID_SAFENAME);
    if (!ServePutFile(exchange, index, answer))
        return false;
    if (answer.rc != 0)
        return true;
    answer.records.clear();
    std::lock_guard<std::mutex> lock(g_RestoredLock);
    RestoredObjects()[Lower(safe)].push_back(place);
    return true;
}

bool ServeSyncSafe(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    SeedSafe const* safe = VisibleSafe(exchange, request.Text(VQSVCKEYWORD_ID_SAFENAME), answer);
    SeedSafe const* target =
        safe != nullptr
            ? VisibleSafe(exchange, request.Text(VQSVCKEYWORD_ID_TARGET_SAFENAME), answer)
            : nullptr;
    if (target == nullptr)
        return true;
    std::vector<Restored> taken;
    {
        std::lock_guard<std::mutex> lock(g_RestoredLock);
        taken.swap(RestoredObjects()[Lower(safe->name)]);
    }
    for (Restored const& place : taken) {
        SeedObject const* restored = FindStoredObject(safe->name, place.folder, place.name);
        if (restored == nullptr)
            continue;
        KeepStoredObject(target->name, place.folder, place.name, ObjectType(*restored),
                         restored->content, restored->compressed, restored->plainLength);
        answer.raw += place.folder + "\\" + place.name;
        answer.raw += '\0';
    }
    answer.raw += '\0';
    return true;
}

bool ServeGenerateFullBackup(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    VaultSeed const& seed = exchange.Seed();
    std::string const pool = request.Text(VQSVCKEYWORD_ID_BACKUPPOOLNAME);
    std::string why;
    for (SeedSafe const& safe : seed.Safes()) {
        std::int64_t size = 0;
        for (SeedObject const* object : seed.ObjectsOfSafe(safe.name))
            size += static_cast<std::int64_t>(object->content.size());
        if (!AddRecord(answer, 47, exchange.RecordPeer(),
                       {{"szFullFileName", pool + "/" + safe.name},
                        {"LastModifiedDate", exchange.Profile().Now()},
                        {"ObjectType", std::int64_t{0}},
                        {"i64FileSize", size}},
                       why)) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            return true;
        }
    }
    std::int64_t const number = ++g_FullBackups;
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    answer.raw.assign(bytes, sizeof bytes);
    return true;
}

}  // namespace testvault
