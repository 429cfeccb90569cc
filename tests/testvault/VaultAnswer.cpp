/*
 * Builds the whole final message in memory and only then sends it, so a failure while building
 * returns false with nothing sent. For each request, the faults that fired change its records
 * first. The end block is made from what is left, and the raw part goes to a trailer shared by all
 * requests. The end blocks and records are compressed together as one body. The exchange supplies
 * the layout, seal and running transaction number, and takes a log line per request.
 */
#include "testvault/VaultAnswer.h"

#include <algorithm>
#include <cstring>

#include "testvault/VaultCompression.h"
#include "testvault/VaultRecords.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

// The record type of an answer's raw part.
constexpr std::uint64_t kRawDataBlock = 50;

// Records that belong behind a parent record: a file's categories behind its
// file (13), a file behind its Safe (7), a permission behind its file (69).
bool IsChildRecord(int type) {
    return type == 41 || type == 69 || type == 70;
}

// The first Unicode text header of `bytes` (0xBA, length, 00 1B, 00 01):
// its OverallBufferLength grows by 1000.
bool InflateFirstUnicodeLength(std::string& bytes) {
    // The bound keeps p[8] inside the text; fewer than nine bytes never enter the loop. This is a
    // plain byte search at every offset, with no parsing of the record.
    for (std::size_t i = 0; i + 9 <= bytes.size(); ++i) {
        auto const* p = reinterpret_cast<unsigned char const*>(bytes.data() + i);
        if (p[0] == 0xBA && p[5] == 0x00 && p[6] == 0x1B && p[7] == 0x00 && p[8] == 0x01) {
            std::uint32_t length = (std::uint32_t{p[1]} << 24) | (std::uint32_t{p[2]} << 16) |
                                   (std::uint32_t{p[3]} << 8) | p[4];
            length += 1000;
            // Written back in the order it was read, high byte first: 00 00 00 0A (10) becomes 00
            // 00 03 F2 (1010). No bytes are added to the text itself.
            for (int k = 0; k < 4; ++k)
                bytes[i + 1 + k] = static_cast<char>(length >> (24 - 8 * k));
            return true;
        }
    }
    return false;
}

std::string TypesJson(RequestAnswer const& answer) {
    std::string out = "[";
    for (AnswerRecord const& record : answer.records) {
        // A size above 1 means that something follows the opening bracket, so types 7 and 13 give
        // "[7,13]" and no records give "[]".
        if (out.size() > 1)
            out += ',';
        out += std::to_string(record.type);
    }
    return out + "]";
}

}  // namespace

// Changes the answer in place. The order counts: a child record is moved in front of an inserted
// foreign one, and the cut hits whichever record is last after both steps.
void ApplyAnswerFaults(FiredFaults const& fired, BINVERSIONINFO const* peer,
                       RequestAnswer& answer) {
    if (Fault const* wrong = fired.Find(FaultKind::WrongRecordType)) {
        AnswerRecord foreign;
        std::string why;
        // When the record cannot be made, the reason is dropped and the answer stays as it was.
        if (MakeRecord(static_cast<int>(wrong->ValueOr(83)), peer, {}, foreign, why))
            answer.records.insert(answer.records.begin(), std::move(foreign));
    }
    if (fired.Has(FaultKind::OutOfContext)) {
        auto child = std::find_if(answer.records.begin(), answer.records.end(),
                                  [](AnswerRecord const& r) { return IsChildRecord(r.type); });
        // Moves just the first child to the front and keeps the order of the others: 7, 13, 41
        // becomes 41, 7, 13. A child that is already first stays there.
        if (child != answer.records.end())
            std::rotate(answer.records.begin(), child, child + 1);
    }
    if (fired.Has(FaultKind::LyingUnicodeLength)) {
        for (AnswerRecord& record : answer.records)
            if (InflateFirstUnicodeLength(record.bytes))
                break;
    }
    if (Fault const* cut = fired.Find(FaultKind::CutRecords);
        cut != nullptr && !answer.records.empty()) {
        std::string& last = answer.records.back().bytes;
        // At least one byte goes, even for a value of 0 or less. A record no longer than the cut
        // becomes empty but stays in the list.
        std::size_t const by = static_cast<std::size_t>(std::max<std::int64_t>(1, cut->ValueOr(1)));
        last.resize(last.size() > by ? last.size() - by : 0);
    }
}

bool SendFinalAnswer(Exchange& exchange, std::vector<RequestAnswer>& answers, std::string& why) {
    std::string plain;
    std::vector<unsigned char> trailer;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        RequestAnswer& answer = answers[i];
        // There may be fewer fault sets than answers; the answers beyond them go out unchanged.
        if (i < exchange.fired.size())
            ApplyAnswerFaults(exchange.fired[i], exchange.RecordPeer(), answer);
        std::string records;
        for (AnswerRecord const& record : answer.records)
            records += record.bytes;
        // The raw part travels as a raw data block in the trailer, behind
        // the raw parts of the requests before it.
        std::vector<unsigned char> raw;
        if (!answer.raw.empty() && !ToWire(kRawDataBlock, exchange.RecordPeer(), answer.raw.data(),
                                           answer.raw.size(), raw, why))
            return false;
        trailer.insert(trailer.end(), raw.begin(), raw.end());
        std::string endBlock;
        // Needs the sizes after the faults, so the records are gathered in their own string before
        // the end block that precedes them. Each request uses up one transaction number.
        if (!EndBlockBytes(exchange.RecordPeer(), answer, records.size(), raw.size(),
                           exchange.context.nextTransaction++, endBlock, why))
            return false;
        plain += endBlock;
        plain += records;
        // Logged before compression and sending, so this line does not prove that the answer went
        // out.
        exchange.Log(JsonLine()
                         .Text("event", "answer")
                         .Text("service", i < exchange.message.requests.size()
                                              ? exchange.message.requests[i].service
                                              : "")
                         .Number("rc", answer.rc)
                         .Text("error", answer.error)
                         .Raw("records", TypesJson(answer)));
    }
    std::vector<unsigned char> body;
    if (!CompressBody(exchange.layout, plain, body)) {
        why = "compression failed";
        return false;
    }
    PROCESS_HEADER header =
        MakeHeader(VQ_OPERATION_ANSWER, exchange.sessionWord, 0, exchange.EchoName(),
                   static_cast<std::int64_t>(answers.size()),
                   static_cast<std::int64_t>(body.size() + trailer.size()));
    // The total covers both parts: a body of 120 bytes and a trailer of 40 give a total of 160 and
    // a trailer length of 40.
    header.TrailerLength = static_cast<std::int64_t>(trailer.size());
    Fault const* total = nullptr;
    // One header serves all requests, so the first request with this fault decides.
    for (FiredFaults const& fired : exchange.fired)
        if (total == nullptr)
            total = fired.Find(FaultKind::FinalTotalLength);
    if (total != nullptr) {
        // A fault without a value keeps the real total, but the body is still left out. True then
        // means only that the header was sent.
        header.TotalLength = total->ValueOr(header.TotalLength);
        exchange.Log(JsonLine()
                         .Text("event", "fault")
                         .Text("kind", "FinalTotalLength")
                         .Number("value", header.TotalLength));
        return SendHeader(exchange.control, exchange.layout, exchange.seal, header, why);
    }
    // The body sealed, the trailer behind it in clear.
    return SendHeader(exchange.control, exchange.layout, exchange.seal, header, why) &&
           SendFrame(exchange.control, exchange.seal, body.data(), body.size(), why) &&
           (trailer.empty() ||
            SendFrame(exchange.control, nullptr, trailer.data(), trailer.size(), why));
}

}  // namespace testvault
