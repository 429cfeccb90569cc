// keyward-reader: one of the daemon's reader processes
// (QZCallerFacts/QZCallerReader.h). It answers the daemon's batches of
// reads on descriptor 3 until the daemon's end of that socket is closed
// (the daemon stopped or ended), or until the daemon kills it.

#include "QZCallerFacts/QZCallerReadOps.h"

int main() {
    return QZCallerReadOps::Serve(3);
}
