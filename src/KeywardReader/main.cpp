// keyward-reader: one of the daemon's reader processes
// (QZCallerFacts/QZCallerReader.h). It answers the daemon's batches of
// reads on descriptor 3 until the daemon's end of that socket is closed
// (the daemon stopped or ended), or until the daemon kills it. The
// kernel's walk of a caller's areas, where the daemon loaded one, is on
// descriptors 4 and 5 (QZCallerReader::kWalkProgram, kWalkMap), its answer
// word on 6 (QZCallerReader::kAnswerWord).

#include "QZCallerFacts/QZCallerReadOps.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZKernelWalk.h"

int main() {
    QZKernelWalk::AdoptMappings(QZCallerReader::kWalkProgram, QZCallerReader::kWalkMap);
    return QZCallerReadOps::Serve(3, QZCallerReader::kAnswerWord);
}
