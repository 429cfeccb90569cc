/*
 * Formats the provider's access-list answer as text and writes it to standard output in one
 * flushed block.
 */
#include "DAXSu/DAXSUPrintACLs.h"

#include <cstdio>
#include <string>

#include "DAXSu/CDAXSUParms.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"

void PrintACLs(CKWDListACLsResponse const& response) {
    std::string const text = response.FormatForDisplay(CDAXSUParms::GetExecuteCommandName());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
