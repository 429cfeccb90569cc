#pragma once
// The Vault protocol's keywords and the process-wide tables that connect their
// ids, the ids' decimal texts and the keyword texts.
//
// Constants (from VQSVCKeyWordsTable.h, one pair per row):
//   VQSVCKEYWORD_ID_<NAME>  the keyword's id, the tag a request puts on the wire;
//   VQSVCKEYWORD_<NAME>     the keyword's text, an array sized to the text.
// Both are constant-initialised, so they are valid during static
// initialisation of any unit.
//
// Tables:
//   VQSVCKeyWordsVec  id-to-text table, 999 entries of 80 characters and a NUL;
//                     written only by VQSVCSetKeyWordName (keyword registration,
//                     VQSVCKeyWordsEngine.h). At a shared id the text registered
//                     last stays ("NewGroupName" at 365, "NewSafeName" at 366).
//   KeyWordsLastId    highest id registered so far; -1 before any registration.
//   KeyWordIdStrs     decimal text of every id from 0 to KeyWordsLastId, written
//                     by VQSVCKeyWordsInit when the transport starts.
// All three are zero- or constant-initialised storage: registration works at
// whatever point of static initialisation it runs, and every lookup below
// first makes sure the table's keywords are entered, so a lookup made during
// another unit's static initialisation finds them too.
//
// Lookups by text ignore the case of letters and give the lowest id that
// carries the text, from the full keyword table: a text whose id another
// keyword took over in the id-to-text table ("SelfResetToken",
// "SecurityQuestionsAnswers") is still found. A text that is no keyword's is
// an error reported by the result (null), never a stop of the process; the
// tag that a request writes always comes from the VQSVCKEYWORD_ID_ constants.
//
// Threads: the tables are written during start-up only (registration before
// main, VQSVCKeyWordsInit once by the transport) and read without a lock
// afterwards. Nothing here throws or allocates.

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWordsTable.h"
#include "Owbglbl/BinVersionInfo.h"

#define VQSVC_KEYWORD_CONSTANTS(id, NAME, text, secret)        \
    inline constexpr std::int32_t VQSVCKEYWORD_ID_##NAME = id; \
    inline constexpr char VQSVCKEYWORD_##NAME[] = text;
VQSVC_KEYWORD_TABLE(VQSVC_KEYWORD_CONSTANTS)
#undef VQSVC_KEYWORD_CONSTANTS

// Entries of the id tables (ids 0 to 998) and the entry sizes, NUL included.
inline constexpr int VQSVC_KEYWORD_TABLE_SIZE = 999;
inline constexpr int VQSVC_KEYWORD_NAME_SIZE = 81;
inline constexpr int VQSVC_KEYWORD_ID_TEXT_SIZE = 10;
// Lookups cover the ids 0 to this one.
inline constexpr int VQSVC_KEYWORD_LAST_LOOKUP_ID = 997;

// One row of the keyword table.
struct SVQSVCKeyWordRow {
    std::int32_t iId;
    char const* pszName;  // the constant's <NAME>
    char const* pszText;  // the keyword's text
    bool bSecret;         // its values are credentials
};

// Every row of the keyword table, in registration order.
#define VQSVC_KEYWORD_ROW(id, NAME, text, secret) {id, #NAME, text, secret != 0},
inline constexpr SVQSVCKeyWordRow VQSVCKeyWordRows[] = {VQSVC_KEYWORD_TABLE(VQSVC_KEYWORD_ROW)};
#undef VQSVC_KEYWORD_ROW
inline constexpr std::size_t VQSVC_KEYWORD_ROW_COUNT =
    sizeof VQSVCKeyWordRows / sizeof VQSVCKeyWordRows[0];

extern char VQSVCKeyWordsVec[VQSVC_KEYWORD_TABLE_SIZE][VQSVC_KEYWORD_NAME_SIZE];
extern int KeyWordsLastId;
extern char KeyWordIdStrs[VQSVC_KEYWORD_TABLE_SIZE][VQSVC_KEYWORD_ID_TEXT_SIZE];

// Enters at most 80 characters of `name` under `id` (the rest of the entry NUL)
// and raises KeyWordsLastId to `id` when it is higher. An id outside 0..998 or
// a null name changes nothing.
void VQSVCSetKeyWordName(int id, char const* name);

// Writes the decimal text of every id from 0 to KeyWordsLastId into
// KeyWordIdStrs.
void VQSVCKeyWordsInit();

// The id of the keyword whose text equals `name` ignoring case (the lowest such
// id), as decimal text into `out` (at least VQSVC_KEYWORD_ID_TEXT_SIZE bytes);
// returns `out`. For a text that no keyword has (or a null name) `out` becomes
// empty and the result is null.
char* VQSVCGetKeyWordID(char const* name, char* out);
// As VQSVCGetKeyWordID, for a peer of version `peer`: a Vault older than 5.00
// numbers the keywords above 219 (ClientIP) up to 326 (MaxFilesNumber) one
// lower, so such an id is written one lower. A null peer is no shift.
char* VQSVCGetKeyWordIDEX(char const* name, BINVERSIONINFO const* peer, char* out);
// The text stored under the id that `idText` spells (read as strtol does: blanks
// and a sign accepted, a text without digits is 0) into `out` (at least
// VQSVC_KEYWORD_NAME_SIZE bytes); returns `out`, which is empty for an id that
// no keyword has. Null for an id below 0 or above 997, or a null argument.
char* VQSVCGetKeyWordName(char const* idText, char* out);

// The lowest id whose keyword text equals `name` ignoring case; -1 when none.
int VQSVCFindKeyWordId(char const* name);
// The id as an old peer numbers it (see VQSVCGetKeyWordIDEX).
int VQSVCShiftKeyWordIdForPeer(int id, BINVERSIONINFO const* peer);
// True when some keyword with this id carries credentials (its values are never
// shown: 65, 103, 166, 180, 365, 366, 400).
bool VQSVCIsSecretKeyWord(int id);

// Enters every keyword of the table into the id-to-text table when nothing has
// been registered yet (KeyWordsLastId is -1); the registering objects of
// VQSVCKeyWordsEngine.cpp then write the same texts again. Lookups call it.
void VQSVCKeyWordsEnsureRegistered();
