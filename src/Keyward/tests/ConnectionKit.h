#pragma once
// Connections made from a password query text as a request reads it
// (CKWDPasswordQuery), and a request's text compared with a connection's
// query by its elements, as the request's look-up compares them.

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDPasswordQuery.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"

class CQZCache;

// The grammar's refusal (502E / 503E) passes through.
inline CKWDOMObjectAppPassConnection ConnectionOf(CQZCache* cache, long long app, long long pass,
                                                  char const* query, int format = 1) {
    CKWDOMObjectAppPassConnection link(
        app, pass, CKWDPasswordQuery(Stringic(query), format).GetElements(), format);
    link.SetCache(cache);
    return link;
}

// A text the grammar refuses names nothing.
inline bool MatchesText(CKWDOMObjectAppPassConnection const& link, char const* text, int format) {
    try {
        return link.IsSameQuery(CKWDPasswordQuery(Stringic(text), format).GetElements(), format);
    } catch (CKWDPasswordQueryInvalidException const&) {
        return false;
    }
}
