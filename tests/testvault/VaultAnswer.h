#pragma once
// The final answer of a request message: the 304 header, then the body
// (sealed with the session seal once there is one) that holds, compressed,
// per request its process end block (record -1024: Rc, the error text, the
// count and size of the records) followed by its answer records.
//
// The faults that change an answer act here: a final header with a given
// TotalLength (no body follows), the last record cut short, a Unicode text
// whose header announces more bytes than follow, a first record out of its
// context (a child record moved before its parent), and a first record of a
// type the service never answers.

#include <string>
#include <vector>

#include "testvault/VaultExchange.h"

namespace testvault {

// False when the answer could not be sent (`why` set).
bool SendFinalAnswer(Exchange& exchange, std::vector<RequestAnswer>& answers, std::string& why);

// The answer faults of one request, applied to its records (in the peer's
// record layout).
void ApplyAnswerFaults(FiredFaults const& fired, BINVERSIONINFO const* peer, RequestAnswer& answer);

}  // namespace testvault
