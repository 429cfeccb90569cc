// The backup file fetch ("BackupGetFileServ"): the test Vault plays it with
// the Safe's object of that folder and name, sent over the data connection
// as a file retrieve sends it. The request names the folder apart (with its
// trailing backslash), so the fetch's own file name is made of both.

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "testvault/VaultServices.h"

namespace testvault {

bool ServeBackupGetFile(Exchange& exchange, std::size_t index, RequestAnswer& answer) {
    ServiceRequest& request = exchange.message.requests[index];
    std::string folder = request.Text(VQSVCKEYWORD_ID_FOLDERNAME);
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    std::string const name = request.Text(VQSVCKEYWORD_ID_FILENAME);
    for (RequestKeyword& keyword : request.keywords)
        if (keyword.id == VQSVCKEYWORD_ID_FILENAME)
            keyword.value = folder.empty() ? name : folder + "\\" + name;
    return ServeGetFile(exchange, index, answer);
}

}  // namespace testvault
