// Until the answer record classes land, no answer can be written: every
// request is logged and then refused (the connection is reset).
#include "testvault/VaultRecords.h"

namespace testvault {

namespace {
bool Unavailable(std::string& why) {
    why = "the answer records are not built yet";
    return false;
}
}  // namespace

bool MakeRecord(int, BINVERSIONINFO const*, std::vector<RecordValue> const&, AnswerRecord&,
                std::string& why) {
    return Unavailable(why);
}

bool AddRecord(RequestAnswer&, int, BINVERSIONINFO const*, std::vector<RecordValue> const&,
               std::string& why) {
    return Unavailable(why);
}

bool EndBlockBytes(BINVERSIONINFO const*, RequestAnswer const&, std::size_t, std::int64_t,
                   std::string&, std::string& why) {
    return Unavailable(why);
}

bool SessionRecordBytes(BINVERSIONINFO const*, SessionRecord const&, std::string&,
                        std::string& why) {
    return Unavailable(why);
}

std::size_t PasswordChangeLength(BINVERSIONINFO const*) {
    return 0;
}

bool ReadPasswordChange(BINVERSIONINFO const*, std::vector<unsigned char> const&, std::string&,
                        std::string&, std::string& why) {
    return Unavailable(why);
}

}  // namespace testvault
