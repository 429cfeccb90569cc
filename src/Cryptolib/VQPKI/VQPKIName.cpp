#include "Cryptolib/VQPKI/VQPKIName.h"

#include "Owbglbl/DNEscape.h"

#include <openssl/bio.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Copies text into a caller's buffer, cut to it and always terminated.
void CopyCut(const char* text, size_t len, char* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    size_t n = std::min(len, static_cast<size_t>(size - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

void CopyCut(const char* text, char* buffer, int size) {
    CopyCut(text, std::strlen(text), buffer, size);
}

void CopyAsn1(const ASN1_STRING* s, char* buffer, int size) {
    CopyCut(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
            static_cast<size_t>(ASN1_STRING_length(s)), buffer, size);
}

struct SubjectEntry {
    std::string type;
    std::string value;
};

}  // namespace

int VQPKI_NameNew(X509_NAME** out) {
    if (out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = X509_NAME_new();
    return *out == nullptr ? VQPKI_ERR_OPENSSL : VQPKI_OK;
}

int VQPKI_NameFree(X509_NAME** name) {
    if (name == nullptr)
        return VQPKI_ERR_ARGUMENT;
    X509_NAME_free(*name);
    *name = nullptr;
    return VQPKI_OK;
}

int VQPKI_NameEncodeDER(X509_NAME* name, unsigned char* out, int* len) {
    if (name == nullptr || len == nullptr)
        return VQPKI_ERR_ARGUMENT;
    unsigned char* p = out;
    *len = i2d_X509_NAME(name, out == nullptr ? nullptr : &p);
    return VQPKI_OK;
}

int VQPKI_NameAddEntries(const char* subject, X509_NAME* name, char* message, int size) {
    if (subject == nullptr || name == nullptr)
        return VQPKI_ERR_MISSING_INPUT;
    auto say = [&](const std::string& text) { CopyCut(text.c_str(), message, size); };
    std::vector<SubjectEntry> entries;
    try {
        size_t len = std::strlen(subject);
        size_t i = 0;
        while (i < len) {
            SubjectEntry entry;
            bool inType = true;
            bool sawEquals = false;
            bool equalsIsLast = false;  // "type=" at the very end of the text
            for (; i < len; ++i) {
                char c = subject[i];
                if (c == '\\') {
                    if (i + 1 >= len) {
                        say("Incorrect subject string. Escape character found in the end of the "
                            "string.");
                        return VQPKI_ERR_SUBJECT;
                    }
                    (inType ? entry.type : entry.value) += subject[++i];
                } else if (inType && c == '=') {
                    inType = false;
                    sawEquals = true;
                    equalsIsLast = i + 1 == len;
                } else if (!inType && c == ',') {
                    ++i;
                    break;
                } else {
                    (inType ? entry.type : entry.value) += c;
                }
            }
            if (!sawEquals || equalsIsLast) {
                char text[96];
                std::snprintf(text, sizeof text, "Error while parsing type of entry number %d\n",
                              static_cast<int>(entries.size()));
                say(text);
                return VQPKI_ERR_SUBJECT;
            }
            entries.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc&) {
        say("Memory allocation failed (Diagnostic information: 3");
        return VQPKI_ERR_NO_MEMORY;
    }

    for (const SubjectEntry& e : entries) {
        int nid = OBJ_txt2nid(e.type.c_str());
        if (nid == NID_undef) {
            say("Subject attribute " + e.type + " has no known name id, skipped\n");
            continue;
        }
        if (e.value.empty()) {
            say("No value provided for subject attribute " + e.type + ", skipped\n");
            continue;
        }
        if (X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(e.value.data()),
                                       static_cast<int>(e.value.size()), -1, 0) != 1) {
            say("Unable to add subject entry " + e.type + " to subjet name\n");
            return VQPKI_ERR_OPENSSL;
        }
    }
    return VQPKI_OK;
}

char* VQPKI_NameToString(X509_NAME* name, unsigned long flags) {
    if (name == nullptr)
        return nullptr;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return nullptr;
    // Comma-plus separators become one component per line, so that the
    // components can be escaped and joined again with plain commas.
    unsigned long printFlags = (flags ^ 0x50000UL) | XN_FLAG_SEP_MULTILINE;
    char* result = nullptr;
    if (X509_NAME_print_ex(bio, name, 0, printFlags) >= 0) {
        char* data = nullptr;
        long len = BIO_get_mem_data(bio, &data);
        std::string printed(data == nullptr ? "" : data, len > 0 ? static_cast<size_t>(len) : 0);
        size_t needed = 0;
        char error[128];
        if (MinimalEscapeDNElement(printed.c_str(), nullptr, &needed, error, sizeof error) == 0) {
            result = static_cast<char*>(std::malloc(needed));
            if (result != nullptr && MinimalEscapeDNElement(printed.c_str(), result, &needed, error,
                                                            sizeof error) != 0) {
                std::free(result);
                result = nullptr;
            }
            if (result != nullptr)
                std::replace(result, result + std::strlen(result), '\n', ',');
        }
    }
    BIO_free(bio);
    return result;
}

int VQPKI_CertGetSubjectAltNames(X509* cert, int* count, GENERAL_NAMES** out) {
    if (cert == nullptr || count == nullptr || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    int critical = 0;
    *count = 0;
    *out = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, &critical, nullptr));
    if (*out == nullptr)
        return critical == -1 ? VQPKI_OK : VQPKI_ERR_OPENSSL;
    *count = sk_GENERAL_NAME_num(*out);
    return VQPKI_OK;
}

int VQPKI_AltNameGet(GENERAL_NAMES* list, int index, GENERAL_NAME** out) {
    if (list == nullptr || index < 0 || out == nullptr)
        return VQPKI_ERR_ARGUMENT;
    *out = index < sk_GENERAL_NAME_num(list) ? sk_GENERAL_NAME_value(list, index) : nullptr;
    return *out == nullptr ? VQPKI_ERR_OPENSSL : VQPKI_OK;
}

namespace {

int KindOf(const GENERAL_NAME* name) {
    switch (name->type) {
        case GEN_OTHERNAME:
            return VQPKI_ALT_OTHERNAME;
        case GEN_X400:
            return VQPKI_ALT_X400;
        case GEN_EDIPARTY:
            return VQPKI_ALT_EDIPARTY;
        case GEN_EMAIL:
            return VQPKI_ALT_EMAIL;
        case GEN_DNS:
            return VQPKI_ALT_DNS;
        case GEN_URI:
            return VQPKI_ALT_URI;
        case GEN_DIRNAME:
            return VQPKI_ALT_DIRNAME;
        case GEN_IPADD:
            return VQPKI_ALT_IP;
        case GEN_RID:
            return VQPKI_ALT_RID;
        default:
            return 0;
    }
}

}  // namespace

int VQPKI_AltNameGetType(GENERAL_NAMES* list, int index, GENERAL_NAME** out, int* kind) {
    if (kind == nullptr)
        return VQPKI_ERR_ARGUMENT;
    int result = VQPKI_AltNameGet(list, index, out);
    if (result != VQPKI_OK)
        return result;
    int k = KindOf(*out);
    if (k == 0)
        return VQPKI_ERR_OPENSSL;
    *kind = k;
    return VQPKI_OK;
}

int VQPKI_AltNameGetText(GENERAL_NAMES* list, int index, char* buffer, int size, int* kind) {
    if (buffer == nullptr || size <= 0 || kind == nullptr)
        return VQPKI_ERR_ARGUMENT;
    GENERAL_NAME* name = nullptr;
    int result = VQPKI_AltNameGet(list, index, &name);
    if (result != VQPKI_OK)
        return result;
    buffer[0] = '\0';
    int k = KindOf(name);
    switch (k) {
        case VQPKI_ALT_OTHERNAME:
            CopyCut("OtherName: <Not supported>", buffer, size);
            break;
        case VQPKI_ALT_X400:
            CopyCut("X400: <Not supported>", buffer, size);
            break;
        case VQPKI_ALT_EDIPARTY:
            CopyCut("EdiPartyName: <Not supported>", buffer, size);
            break;
        case VQPKI_ALT_EMAIL:
            CopyAsn1(name->d.rfc822Name, buffer, size);
            break;
        case VQPKI_ALT_DNS:
            CopyAsn1(name->d.dNSName, buffer, size);
            break;
        case VQPKI_ALT_URI:
            CopyAsn1(name->d.uniformResourceIdentifier, buffer, size);
            break;
        case VQPKI_ALT_DIRNAME:
        case VQPKI_ALT_RID:
            break;
        case VQPKI_ALT_IP: {
            const ASN1_OCTET_STRING* ip = name->d.iPAddress;
            if (ASN1_STRING_length(ip) != 4) {
                CopyCut("IP Address:<invalid>", buffer, size);
                return VQPKI_OK;
            }
            const unsigned char* p = ASN1_STRING_get0_data(ip);
            char text[16];
            std::snprintf(text, sizeof text, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
            CopyCut(text, buffer, size);
            break;
        }
        default:
            CopyCut("Unknown subject alternative", buffer, size);
            return VQPKI_ERR_OPENSSL;
    }
    *kind = k;
    return VQPKI_OK;
}

int VQPKI_AltNameGetUPN(GENERAL_NAME* name, char* buffer, int size, int* isUpn) {
    if (name == nullptr || buffer == nullptr || isUpn == nullptr || name->type != GEN_OTHERNAME)
        return VQPKI_ERR_ARGUMENT;
    const OTHERNAME* other = name->d.otherName;
    *isUpn = 0;
    if (OBJ_obj2nid(other->type_id) != NID_ms_upn)
        return VQPKI_OK;
    *isUpn = 1;
    if (other->value == nullptr || other->value->type != V_ASN1_UTF8STRING)
        return VQPKI_ERR_ALTNAME_TYPE;
    const ASN1_UTF8STRING* value = other->value->value.utf8string;
    int len = ASN1_STRING_length(value);
    if (len >= size)
        return VQPKI_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, ASN1_STRING_get0_data(value), static_cast<size_t>(len));
    buffer[len] = '\0';
    return VQPKI_OK;
}

int VQPKI_AltNamesFree(GENERAL_NAMES** list) {
    if (list != nullptr) {
        GENERAL_NAMES_free(*list);
        *list = nullptr;
    }
    return VQPKI_OK;
}
