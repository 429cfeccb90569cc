/*
 * Builds the text by walking kGroups and handing each heading and notice to Append, which writes
 * when there is an output and adds the full length to a running total either way. The total is
 * therefore the same for a measuring call and a writing call with the same mask, so the first can
 * size the output of the second.
 */
#include "Owbglbl/Acknowledgements.h"

#include "Owbglbl/SafeString.h"

#include <cstring>

namespace {
const char kCryptoToolkit[] =
    "\"This product includes software developed by the OpenSSL Project for use in the OpenSSL "
    "Toolkit "
    "(http://www.openssl.org/).\"\n";
const char kSecureRemotePassword[] =
    "\"This product uses the 'Secure Remote Password' cryptographic authentication system, used "
    "under the "
    "terms of its licence, which require this acknowledgement in all advertising and "
    "documentation.\"\n";
const char kUnicodeComponents[] =
    "\"This product includes the International Components for Unicode (ICU). Copyright (C) "
    "Unicode, Inc. "
    "and others. Permission is hereby granted, free of charge, to any person obtaining a copy of "
    "the ICU "
    "data files and software to deal in them without restriction, provided that the copyright "
    "notice and "
    "this permission notice appear with all copies; the software is provided 'as is', without "
    "warranty of "
    "any kind. The full licence is in the ICU licence file supplied with this product.\"\n";
const char kApacheComponents[] =
    "\"A font, a software development kit and a further project used by the client software are "
    "licensed "
    "under the Apache License, Version 2.0 (http://www.apache.org/licenses/LICENSE-2.0).\"\n";

const char kClosing[] =
    "\nThe list of the outside components used in this product, with their terms, is supplied by "
    "the "
    "maker with every release.\n\n";

struct Group {
    unsigned int bit;
    const char* heading;
    // Room for four notices and the null that stops the loop, which has no other bound.
    const char* notices[5];  // ends at the first null
};

// Notices shared by both groups are printed once under each heading when the mask selects both.
const Group kGroups[] = {
    {ACK_GROUP_VAULT_SERVER,
     "\nVault server software\n\n",
     {kCryptoToolkit, kSecureRemotePassword, kUnicodeComponents, nullptr}},
    {ACK_GROUP_CLIENT,
     "\nClient software\n\n",
     {kCryptoToolkit, kSecureRemotePassword, kUnicodeComponents, kApacheComponents, nullptr}},
};

// Appends one piece (when there is an output) and counts its length.
void Append(const char* piece, char* out, std::size_t capacity, std::size_t* total) {
    if (out != nullptr && capacity > 0)
        SafeStrncat(out, piece, capacity);
    *total += std::strlen(piece);
}
}  // namespace

int GetAcknowledgementInformation(unsigned int mask, char* out, std::size_t* pSize) {
    if (pSize == nullptr)
        return 0;
    // Read before *pSize is overwritten with the needed size. With a null out the incoming value
    // is not read at all.
    const std::size_t capacity = (out != nullptr) ? *pSize : 0;
    // Appending needs a terminated string to start from; a capacity of 0 leaves out untouched.
    if (out != nullptr && capacity > 0)
        out[0] = '\0';
    std::size_t total = 0;
    for (const Group& g : kGroups) {
        if ((mask & g.bit) == 0)
            continue;
        Append(g.heading, out, capacity, &total);
        for (const char* const* n = g.notices; *n != nullptr; ++n)
            Append(*n, out, capacity, &total);
    }
    Append(kClosing, out, capacity, &total);
    *pSize = total + 1;
    // Cut text is not reported here; it shows in a stored size larger than the capacity passed in.
    return 0;
}
