#pragma once
// The small value types shared by the Unicode string, its container, its assist
// buffers and its converters. Plain enumerations and one integer type; nothing
// here allocates, locks or fails.

#include <cstdint>

// Signed 32-bit length of a text or a field in the Unicode layer (UTF-16 code
// units for UTF-16 forms, bytes for 8-bit forms and wire fields).
typedef std::int32_t length_t;

// The encoding of a caller's text.
//   1 the operative code page (called "Ascii" throughout the library),
//   2 UTF-8, 3 UTF-16 (16-bit code units),
//   4 the Vault's encoding, caller's buffer kept in place (read-only reusable),
//   5 the Vault's encoding, copied.
// The Vault's encoding is the code page or UTF-8, as the class-wide setting
// CQZGI18NString::s_VaultEncodingType says; 0 there means "not set yet".
enum enEncodingType : int {
    I18N_ENCODING_NOT_SET = 0,
    I18N_ENCODING_ASCII = 1,
    I18N_ENCODING_UTF8 = 2,
    I18N_ENCODING_UTF16 = 3,
    I18N_ENCODING_VAULT_REUSABLE = 4,
    I18N_ENCODING_VAULT = 5
};

// The kind of a caller's buffer bound to an assist buffer (input: a text that
// becomes the value; output: an array that receives the value).
//   0 never a valid argument (the state "nothing bound"),
//   1 no caller buffer: the assist buffer's own storage,
//   2, 3, 4 input copied into the assist buffer's own storage,
//   5 output for one call only,
//   6 input used in place until the value next changes,
//   7 input/output used in place until another buffer replaces it.
enum enExternalBufferType : int {
    ExternalBufferNone = 0,
    InternalAssistBuffer = 1,
    ConstLiteralInputExternalBuffer = 2,
    OneTimeInputExternalBuffer = 3,
    AlternateOneTimeInputExternalBuffer = 4,
    OneTimeOutputExternalBuffer = 5,
    ReadOnlyReusableExternalBuffer = 6,
    ReadWriteReusableExternalBuffer = 7
};

// How a Unicode string is written to a text field of the Vault protocol; also
// the value of the header record's usSerializationMethod.
//   1 header record then UTF-16 or UTF-8 text (peers 6.00 and later),
//   2 nothing (accepted by readers, never written),
//   3 code-page text cut to the field's maximum, NUL-terminated,
//   4 code-page text in a field of fixed width.
enum enSerializationMethod : int {
    I18N_HEADER = 1,
    NOT_SERIALIZED = 2,
    FLAT_ASCII = 3,
    FLAT_ASCII_FIXED = 4
};
