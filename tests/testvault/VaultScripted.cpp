// Scripted answers: a service that no handler serves answers from the
// seed's [Answer.<service>.<n>] sections, the n-th request of the service
// with the n-th answer (later requests with the last one), so that a client
// call is tried against a Vault without a handler of its own. The records
// are written by the record classes, like every other answer.

#include <map>
#include <mutex>

#include "testvault/VaultRecords.h"
#include "testvault/VaultServices.h"

namespace testvault {

namespace {

std::mutex g_CountMutex;
std::map<std::string, int> g_Requests;  // service -> requests answered so far

}  // namespace

bool ServeScriptedAnswer(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    std::string const& service = exchange.message.requests[index].service;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(g_CountMutex);
        n = ++g_Requests[service];
    }
    SeedAnswer const* chosen = nullptr;
    for (SeedAnswer const& scripted : exchange.Seed().Answers())
        if (scripted.service == service && scripted.n <= n &&
            (chosen == nullptr || scripted.n > chosen->n))
            chosen = &scripted;
    if (chosen == nullptr)
        return false;
    std::string why;
    for (SeedAnswerRecord const& record : chosen->records) {
        std::vector<RecordValue> values;
        for (auto const& [field, text] : record.fields)
            values.push_back({field.c_str(), ScriptedText{text}});
        if (!AddRecord(answer, record.type, exchange.RecordPeer(), values, why)) {
            answer.Fail("OWBTS011E The test Vault cannot write its answer: " + why + "\n");
            return true;
        }
    }
    if (chosen->rc != 0 || !chosen->text.empty())
        answer.Fail(chosen->text, chosen->rc != 0 ? chosen->rc : -1);
    return true;
}

}  // namespace testvault
