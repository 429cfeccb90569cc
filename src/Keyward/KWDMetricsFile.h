#pragma once
// The metrics file for the host's monitoring (MetricsFile= of
// basic_keyward.conf): the figures of KWDStatusLines.h in the Prometheus
// text exposition format, written every MetricsInterval seconds. Each write
// is whole or nothing: the text goes to a new file of the daemon's in the
// same folder (a name that does not end in ".prom", so a collector reading
// the folder never takes it), is flushed, given its mode (0644, or 0640 and
// the MetricsGroup's group) and then renamed over the file. The folder was
// checked at the start (CKWDKeyward::CheckMetricsFile); a write that fails
// is written to the trace once until a write succeeds again, and the
// daemon serves on.
//
// Names: "keyward_" and the figure, with its unit ("_seconds") and "_total"
// on the counters; labels carry only message codes, "served"/"refused" and
// the version. Nothing in the file is a secret or names an application.
//
// Life: Start on the main thread once the port listens (no file set: nothing
// starts); Stop before the daemon's pools are deleted (it joins the writer).

#include <string>

#include "Keyward/KWDStatusLines.h"

// The file's text for `facts`.
std::string KWDMetricsText(KWDStatusFacts const& facts);
// Writes `text` to `path` as above; "" when done, else the reason.
std::string KWDWriteMetricsFile(std::string const& path, std::string const& text, long groupId);

void KWDMetricsFileStart();
void KWDMetricsFileStop();
