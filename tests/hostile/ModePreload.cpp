#include "HostileModes.h"

namespace hostile {

// Not written yet.
int Preload(Target const&, std::vector<std::string> const&) {
    return kUsage;
}

}  // namespace hostile
