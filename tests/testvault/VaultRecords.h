#pragma once
// The answer records of the test Vault, written by the system's own record
// classes in the server role (Serialize: a measuring pass, then the writing
// pass for the same peer version). Values are set by field name, as the
// record tables name them; a field the peer's layout does not carry is set
// and simply not written.
//
// Failures of the record layer (a name the record lacks, a value of another
// sort) are protocol exceptions; the functions here turn them into false
// with `why` set, so a fault in a service's table shows up in the log.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Owbglbl/BinVersionInfo.h"
#include "testvault/VaultExchange.h"

namespace testvault {

// A value as a seed writes it: set as the field takes it (a text, else a
// decimal number, else hex bytes).
struct ScriptedText {
    std::string text;
};

struct RecordValue {
    char const* field;
    std::variant<std::int64_t, std::string, std::vector<unsigned char>, ScriptedText> value;
};

// One record of `type` (a type with a row in the record factory) with its
// type number first.
bool MakeRecord(int type, BINVERSIONINFO const* peer, std::vector<RecordValue> const& values,
                AnswerRecord& record, std::string& why);
bool AddRecord(RequestAnswer& answer, int type, BINVERSIONINFO const* peer,
               std::vector<RecordValue> const& values, std::string& why);

// The process end block of one request (record -1024, no type number):
// Length counts the block and the records that follow it; the raw part's
// size is `rawSize` (its bytes travel in the trailer).
bool EndBlockBytes(BINVERSIONINFO const* peer, RequestAnswer const& answer, std::size_t recordsSize,
                   std::size_t rawSize, std::int64_t transactionId, std::string& bytes,
                   std::string& why);

// The session record of a logon (record -1026, no type number).
struct SessionRecord {
    std::int64_t userIndex = 0;
    unsigned char sessionKey[80] = {};
    unsigned char ticket[16] = {};
    std::string vaultId;
    std::int64_t inputTimestamp = 0;
    std::int64_t outputTimestamp = 0;
    int cipherSuiteVersion = 0;
};
bool SessionRecordBytes(BINVERSIONINFO const* peer, SessionRecord const& values, std::string& bytes,
                        std::string& why);

// The password change record a client sends in a logon (record 88): its wire
// length for the peer, and its two passwords read from `bytes`.
std::size_t PasswordChangeLength(BINVERSIONINFO const* peer);
bool ReadPasswordChange(BINVERSIONINFO const* peer, std::vector<unsigned char> const& bytes,
                        std::string& password, std::string& newPassword, std::string& why);

}  // namespace testvault
