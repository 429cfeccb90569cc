#pragma once
// What the daemon says of a message it could not read (the per-connection
// job's refusal notice, CKWDAppJob::SetRefusalNotice): one console line that
// names the peer's port and the reason, within the per-uid bound of the
// refusals (KWDAuditBound): any local user can send such messages, so
// beyond the bound they are only counted into that uid's summary, and the
// summaries of the minutes that ended are written first (as a refusal
// writes them, KWDAuditWriter::WriteSummaries).
// Any thread; raises nothing.

#include <sys/types.h>

#include <optional>
#include <string>

void KWDNoteUnreadMessage(std::optional<uid_t> uid, int port, std::string const& reason);
