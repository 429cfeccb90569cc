#pragma once
// The player's exceptions, both CQZRecorderBaseException (so their texts
// read "PLRRC<code> ..."): bad command-line arguments, and every other
// failure of the player's own. Source class "STATIC", code and code-ex -1.

#include "QZRecorderLib/CQZRecorderException.h"

#define RUXPLAYER_DECLARE_EXCEPTION(Name)                         \
    class Name : public CQZRecorderBaseException {                \
    public:                                                       \
        using CQZRecorderBaseException::CQZRecorderBaseException; \
    }

RUXPLAYER_DECLARE_EXCEPTION(CRUXRecorderPlayerException);
RUXPLAYER_DECLARE_EXCEPTION(CRUXRecorderPlayerBadArgumentsException);

#define RUXPLAYER_THROW(Type, ...)                                                            \
    throw Type(#Type, "STATIC", StFormatMsg(__VA_ARGS__), -1, -1, "RUXPlayer/RUXPlayer/main", \
               __LINE__, true, true)
