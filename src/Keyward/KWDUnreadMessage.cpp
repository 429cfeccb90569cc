#include "Keyward/KWDUnreadMessage.h"

#include "Keyward/KWDAuditBound.h"
#include "Keyward/KWDAuditWriter.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDUnreadMessage";

}  // namespace

void KWDNoteUnreadMessage(std::optional<uid_t> uid, int port, std::string const& reason) {
    // The summaries of the minutes that ended come first, as before a
    // refusal's lines: a uid that sends only such messages has its minutes
    // end on the clock too.
    KWDAuditWriter::WriteSummaries(false);
    try {
        if (!KWDAuditBound::Shared().Admit(uid, "", reason, KWDAuditBound::Now()))
            return;
        CKWDKeywardLogger::Write(QZRegCompLoggerBase::LOG_CATEGORY_CONSOLE, kKWDStaticSource, kUnit,
                                 __LINE__,
                                 "360E The message from port [%d] could not be read (Reason: "
                                 "[%s]); it was answered with that error",
                                 port, ShownField(reason).c_str());
    } catch (CQZGException const&) {
        // A line that cannot be written never hides the answer.
    }
}
