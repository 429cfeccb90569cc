// The test Vault's summary log ("LogSum"): one activity-log record (9) per
// object identifier the request asks about, in the order asked, at most
// MaxRecordsToOutput of them (-1: no limit). Each record is a retrieval of
// the object o1 of Safe S1 by the session's user, its note the identifier's
// position in the request, so a test sees which request answered it.

#include <cstdint>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"

namespace testvault {
namespace {

constexpr std::int64_t kRetrievedCode = 51;

std::vector<std::string> Split(std::string const& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t const comma = text.find(',', at);
        std::string const item = text.substr(at, comma == std::string::npos ? comma : comma - at);
        if (!item.empty())
            items.push_back(item);
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return items;
}

}  // namespace

bool ServeLogSum(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest const& request = exchange.message.requests[index];
    std::vector<std::string> const identifiers =
        Split(request.Unicode(VQSVCKEYWORD_ID_OBJECT_IDENTIFIERS, &VERSION_7_00));
    std::int64_t const limit = request.Number(VQSVCKEYWORD_ID_MAX_RECORDS_TO_OUTPUT, -1);
    std::int64_t const now = exchange.Profile().Now();
    for (std::size_t i = 0; i < identifiers.size(); ++i) {
        if (limit >= 0 && static_cast<std::int64_t>(i) >= limit)
            break;
        std::string const text =
            "U=" + exchange.session->userName + "/S=S1/F=o1/I=" + std::to_string(i + 1);
        std::string why;
        if (!AddRecord(answer, 9, exchange.RecordPeer(),
                       {{"i64RecordId", static_cast<std::int64_t>(i + 1)},
                        {"i64IssuerUserId", std::int64_t{1}},
                        {"Time", now},
                        {"TsMsgCode", kRetrievedCode},
                        {"TsMsgData", text}},
                       why)) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            return true;
        }
    }
    return true;
}

}  // namespace testvault
