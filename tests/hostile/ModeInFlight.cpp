#include "HostileModes.h"

namespace hostile {

// Not written yet.
int InFlight(Target const&, std::vector<std::string> const&) {
    return kUsage;
}

}  // namespace hostile
