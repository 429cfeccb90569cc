/*
 * Reads one request message from a connection, checks it and turns its blocks into ServiceRequest
 * objects. ReadRequestMessage takes the header frame, works out from it how many bytes the blocks
 * need, reads them as a second frame and walks through them. The text of a block is split by
 * SplitParameterText into keywords, which serve presence checks, plain values and the log, and is
 * then handed to SetText, which builds the typed reader over a private copy. Number, Flag and
 * Unicode depend on that reader, so without SetText they give their fallback or an empty text.
 */
#include "testvault/VaultRequest.h"

#include <strings.h>

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVaultProtocolExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultLog.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

// Checked before the block count is used in any length calculation.
constexpr std::int64_t kMaxBlocks = 64;
// Has to equal the size of ServiceRequest::ticket, which is filled with this many bytes.
constexpr std::size_t kTicketSize = 16;

// Sets the reason and returns false, so that a failed check can leave its function in one
// statement.
bool Refuse(std::string& why, std::string reason) {
    why = std::move(reason);
    return false;
}

// The id the keyword table numbers a pair with, for a peer that numbers the
// keywords above 219 up to 326 one lower (older than 5.00).
int TableId(int wireId, BINVERSIONINFO const* peer) {
    // For an older peer 219 becomes 220 and 325 becomes 326, while 218 and 326 stay. A null peer
    // gets no shift.
    if (peer != nullptr && BinVersionIsLess(peer, &VERSION_5_00) != 0 && wireId >= 219 &&
        wireId < 326)
        return wireId + 1;
    return wireId;
}

// Ids that the keyword table gives to two keywords: the id-to-text table
// keeps one of the texts, while a service means the other. The name a
// service's pair is logged under comes from here first.
struct ServiceKeywordName {
    char const* service;
    int id;
    char const* name;
};
constexpr ServiceKeywordName kServiceKeywordNames[] = {
    {"SetPass", VQSVCKEYWORD_ID_SELFRESETTOKEN, VQSVCKEYWORD_SELFRESETTOKEN},
    {"SetPass", VQSVCKEYWORD_ID_SECURITYQUESTIONSANSWERS, VQSVCKEYWORD_SECURITYQUESTIONSANSWERS},
};

// The text of `tableId` in a request of `service`.
std::string KeywordName(std::string const& service, int tableId) {
    for (ServiceKeywordName const& row : kServiceKeywordNames)
        if (row.id == tableId && service == row.service)
            return row.name;
    char idText[VQSVC_KEYWORD_ID_TEXT_SIZE];
    std::snprintf(idText, sizeof idText, "%d", tableId);
    char name[VQSVC_KEYWORD_NAME_SIZE] = {};
    // An id the table does not know gets an empty name; the pair itself is kept.
    if (VQSVCGetKeyWordName(idText, name) == nullptr)
        return "";
    return name;
}

// The long names match in any case, the two short ones exactly as written.
bool IsSecretName(std::string const& name) {
    char const* n = name.c_str();
    return strcasecmp(n, "Password") == 0 || strcasecmp(n, "NewPassword") == 0 ||
           strcasecmp(n, "SecurityQuestionsAnswers") == 0 || name == "P" || name == "NP";
}

}  // namespace

// These are defaulted here and not in the header, where QZVServiceInParms is just declared: the
// unique_ptr needs the complete type to delete it.
ServiceRequest::ServiceRequest() = default;
ServiceRequest::ServiceRequest(ServiceRequest&&) noexcept = default;
ServiceRequest& ServiceRequest::operator=(ServiceRequest&&) noexcept = default;

// Overwrites the secret values and the whole parameter text before their memory is given back. The
// text is cleared whatever it holds, since it contains the secret pairs as well.
ServiceRequest::~ServiceRequest() {
    for (RequestKeyword& keyword : keywords)
        if (keyword.secret)
            std::fill(keyword.value.begin(), keyword.value.end(), '\0');
    std::fill(m_Text.begin(), m_Text.end(), '\0');
}

// The reader gets a pointer into m_Text, so m_Text must not be changed or resized while the reader
// is in use. Moving the request keeps that pointer good, because a moved vector hands over its
// buffer. The by-value `text` is overwritten once it is copied.
void ServiceRequest::SetText(std::string text, BINVERSIONINFO const* peer,
                             std::string const& separator) {
    m_Text.assign(text.begin(), text.end());
    m_Text.push_back('\0');
    std::fill(text.begin(), text.end(), '\0');
    m_pReader = std::make_unique<QZVServiceInParms>(peer, m_Text.data(), separator.c_str());
}

std::string ServiceRequest::Text(int id, std::string const& fallback) const {
    for (RequestKeyword const& keyword : keywords)
        if (keyword.id == id)
            return keyword.value;
    return fallback;
}

bool ServiceRequest::Has(int id) const {
    for (RequestKeyword const& keyword : keywords)
        if (keyword.id == id)
            return true;
    return false;
}

std::int64_t ServiceRequest::Number(int id, std::int64_t fallback) const {
    // Text gives an empty string for an absent pair too, so both cases end here before the reader
    // is asked.
    if (m_pReader == nullptr || Text(id).empty())
        return fallback;
    try {
        return m_pReader->GetNumberParm(id, false, true, false, 0, 0, false, false, fallback);
    } catch (QZVaultProtocolBaseException const&) {
        return fallback;
    }
}

bool ServiceRequest::Flag(int id, bool fallback) const {
    if (m_pReader == nullptr)
        return fallback;
    try {
        return m_pReader->GetBoolParm(id, false, false, fallback);
    } catch (QZVaultProtocolBaseException const&) {
        return fallback;
    }
}

std::string ServiceRequest::Unicode(int id, BINVERSIONINFO const* minVersion) const {
    if (m_pReader == nullptr || !Has(id))
        return "";
    try {
        CQZGI18NString value;
        CQZGI18NString const none;
        m_pReader->GetI18NParm(id, value, 0, 0, false, false, minVersion, none);
        return value.IsEmpty() ? std::string() : std::string(value.GetUTF8());
    } catch (...) {
        // When the reader fails, the value is returned as it travelled, without conversion.
        return Text(id);
    }
}

bool SplitParameterText(std::string const& text, std::string const& separator,
                        BINVERSIONINFO const* peer, std::vector<RequestKeyword>& keywords,
                        std::string& why) {
    // An empty text is refused here too, as it is shorter than any separator. With the end
    // assured, the search below finds an end for the last pair when the separator is one
    // character.
    if (separator.empty() || text.size() < separator.size() ||
        text.compare(text.size() - separator.size(), separator.size(), separator) != 0)
        return Refuse(why, "parameter text does not end with its separator");
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t const end = text.find(separator, begin);
        std::string const pair = text.substr(begin, end - begin);
        std::size_t const equals = pair.find('=');
        // One to three digits must stand before the first '=': "12=x" passes, "=x" and "1234=x" do
        // not. With ';' as separator, "1=a;b;" is refused at pair 2, because "b" has no id. A
        // later '=' belongs to the value, so "7=a=b" has the value "a=b".
        bool digits = equals != std::string::npos && equals >= 1 && equals <= 3;
        for (std::size_t i = 0; digits && i < equals; ++i)
            digits = pair[i] >= '0' && pair[i] <= '9';
        if (!digits)
            return Refuse(why, "separator count does not match the pairs (pair " +
                                   std::to_string(keywords.size() + 1) + ")");
        RequestKeyword keyword;
        keyword.id = std::atoi(pair.substr(0, equals).c_str());
        keyword.value = pair.substr(equals + 1);
        // The name and the secret test use the table's id; keyword.id keeps the number that was
        // sent.
        int const tableId = TableId(keyword.id, peer);
        // The service is the value of the first pair, the ServiceName.
        bool const named = !keywords.empty() && keywords[0].id == VQSVCKEYWORD_ID_SERVICENAME;
        keyword.name = KeywordName(named ? keywords[0].value : std::string(), tableId);
        // An id that any of its keywords makes secret stays masked, whatever
        // name it is logged under.
        keyword.secret = tableId == VQSVCKEYWORD_ID_PASSWORD ||
                         tableId == VQSVCKEYWORD_ID_NEWPASSWORD || VQSVCIsSecretKeyWord(tableId) ||
                         IsSecretName(keyword.name);
        keywords.push_back(std::move(keyword));
        begin = end + separator.size();
    }
    return true;
}

std::string KeywordsJson(std::vector<RequestKeyword> const& keywords) {
    std::string out = "[";
    for (RequestKeyword const& keyword : keywords) {
        // A length above 1 means that something already follows the bracket, so a comma is due.
        if (out.size() > 1)
            out += ',';
        out += JsonLine()
                   .Number("id", keyword.id)
                   .Text("name", keyword.name)
                   .Text("value", keyword.secret ? std::string("*") : keyword.value)
                   .Finish();
    }
    return out + "]";
}

// On false, `message` may already hold the header and some requests, so its content is to be used
// after a true result alone.
bool ReadRequestMessage(Connection& conn, std::int64_t sessionWord, BINVERSIONINFO const* layout,
                        ISymmetricSeal* seal, unsigned char const* ticket,
                        std::string const& separator, RequestMessage& message, std::string& why,
                        ChildSealLookup const& child) {
    std::size_t const headerWire = WireSize(VQ_TYPE_PROCESS_HEADER, layout);
    std::vector<unsigned char> wire;
    if (headerWire == 0 || !ReceiveFrame(conn, seal, headerWire, wire, why))
        return false;
    PROCESS_HEADER& header = message.header;
    if (!FromWire(VQ_TYPE_PROCESS_HEADER, layout, wire.data(), wire.size(), &header, sizeof header,
                  why))
        return false;
    if (header.Operation != VQ_OPERATION_REQUEST)
        return Refuse(why, "header operation " + std::to_string(header.Operation));
    // A child's blocks carry its own user index and ticket under its seal.
    std::int64_t blockWord = sessionWord;
    if (header.SessionWord != sessionWord) {
        // The lookup replaces `seal` and `ticket` by reference. The header was still read under
        // the seal passed in; the blocks below use the child's.
        if (!child || !child(header.SessionWord, seal, ticket))
            return Refuse(why, "header session word " + std::to_string(header.SessionWord));
        blockWord = header.SessionWord;
        message.childWord = header.SessionWord;
    }
    std::int64_t const blocks = header.BlockCount;
    if (blocks < 1 || blocks > kMaxBlocks)
        return Refuse(why, "block count " + std::to_string(blocks));

    std::size_t const headWire = WireSize(VQ_TYPE_PROCESS_BLOCK, layout);
    // TotalLength counts the header and block heads at their in-memory sizes, so the difference to
    // the wire size is taken off per block. With assumed sizes of 64 for the header, 100 for a
    // head and 96 for a head on the wire, a total of 400 for two blocks leaves 400 - 64 - 2 * 4 =
    // 328 bytes to read.
    std::int64_t const blocksPlain =
        header.TotalLength - static_cast<std::int64_t>(sizeof(PROCESS_HEADER)) -
        blocks * static_cast<std::int64_t>(VQ_PROCESS_BLOCK_HEAD_SIZE - headWire);
    // The shortest block is a head, a ticket and two NULs around no text at all. Both limits are
    // tested before the buffer for the frame is filled.
    std::int64_t const smallest = blocks * static_cast<std::int64_t>(headWire + kTicketSize + 2);
    if (blocksPlain < smallest || blocksPlain > static_cast<std::int64_t>(kMaxFrame))
        return Refuse(why, "header TotalLength " + std::to_string(header.TotalLength));
    std::vector<unsigned char> body;
    if (!ReceiveFrame(conn, seal, static_cast<std::size_t>(blocksPlain), body, why))
        return false;

    std::size_t pos = 0;
    for (std::int64_t i = 0; i < blocks; ++i) {
        if (pos + headWire > body.size())
            return Refuse(why, "block " + std::to_string(i + 1) + " beyond the message");
        static unsigned char const kMarker[4] = {VQ_PROCESS_BLOCK_MARKER, VQ_PROCESS_BLOCK_MARKER,
                                                 VQ_PROCESS_BLOCK_MARKER, VQ_PROCESS_BLOCK_MARKER};
        // The marker is the last four bytes of the head on the wire, and it is compared before the
        // head is decoded.
        if (std::memcmp(&body[pos + headWire - 4], kMarker, 4) != 0)
            return Refuse(why, "marker bytes of block " + std::to_string(i + 1));
        Db_remcell_process_block head{};
        if (!FromWire(VQ_TYPE_PROCESS_BLOCK, layout, &body[pos], headWire, &head, sizeof head, why))
            return false;
        if (head.SessionWord != blockWord)
            return Refuse(why, "block session word " + std::to_string(head.SessionWord));
        std::int64_t const dataLength = head.DataLength;
        // DataLength covers the ticket, the text and one NUL; a second NUL follows uncounted. A
        // text of 10 bytes has DataLength 27 and takes 28 bytes after the head. The lower limit
        // comes first, so a negative length is refused before the cast to an unsigned type.
        if (dataLength < static_cast<std::int64_t>(kTicketSize) + 1 ||
            pos + headWire + static_cast<std::size_t>(dataLength) + 1 > body.size())
            return Refuse(why, "data length " + std::to_string(dataLength));
        unsigned char const* data = &body[pos + headWire];
        std::size_t const textLength = static_cast<std::size_t>(dataLength) - kTicketSize - 1;
        char const* text = reinterpret_cast<char const*>(data + kTicketSize);
        // Both closing NULs must be there and none may stand inside the text, or the reader, which
        // works on a C string, would see a shorter text than the split below.
        if (data[dataLength - 1] != 0 || data[dataLength] != 0 ||
            std::memchr(text, 0, textLength) != nullptr)
            return Refuse(why, "parameter text length of block " + std::to_string(i + 1));
        if (ticket != nullptr && std::memcmp(data, ticket, kTicketSize) != 0)
            return Refuse(why, "ticket of block " + std::to_string(i + 1));

        ServiceRequest request;
        // This is the word of the connection's session for a child's message too; the child's word
        // is in message.childWord.
        request.sessionWord = sessionWord;
        request.processType = head.ProcessType;
        std::memcpy(request.ticket, data, kTicketSize);
        std::string parameters(text, textLength);
        // The split has to come before SetText, which takes over `parameters`.
        if (!SplitParameterText(parameters, separator, layout, request.keywords, why))
            return false;
        if (request.keywords.empty() || request.keywords[0].id != VQSVCKEYWORD_ID_SERVICENAME)
            return Refuse(why, "request without ServiceName first");
        request.service = request.keywords[0].value;
        request.SetText(std::move(parameters), layout, separator);
        message.requests.push_back(std::move(request));
        pos += headWire + static_cast<std::size_t>(dataLength) + 1;
    }
    // The blocks must fill the frame exactly; left-over bytes mean that the lengths in the header
    // and the blocks disagree.
    if (pos != body.size())
        return Refuse(why, "blocks end before the message");
    return true;
}

}  // namespace testvault
