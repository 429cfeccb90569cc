// The text classification of the content scan: whether a buffer is text in
// one of the encodings a stored text file may use, tried in this order:
//   ASCII              every byte of class text;
//   UTF-8              sequences of 2 to 6 bytes and single bytes of class
//                      text, at least one sequence; a sequence cut off by the
//                      buffer's end is accepted after an earlier complete one;
//   UTF-16             a byte-order mark (FF FE little-endian, FE FF
//                      big-endian), no unit U+FFFE after it and every unit
//                      below 128 of class text;
//   ISO-8859           every byte text or ISO;
//   extended ASCII     every byte text, ISO or extended;
//   EBCDIC             after the EBCDIC-to-ASCII table, every byte text;
//   international EBCDIC  after the table, every byte text or ISO.
// Byte classes: text 0x07-0x0A, 0x0C, 0x0D, 0x1B, 0x20-0x7E, 0x85; ISO
// 0xA0-0xFF; extended 0x80-0x84, 0x86-0x9F; never text the rest (0x00-0x06,
// 0x0B, 0x0E-0x1A, 0x1C-0x1F, 0x7F).
//
// A DOS end-of-file byte (0x1A) that is the last byte of a buffer at the end
// of its file counts as a text letter.
//
// Pure functions over the caller's bytes; any thread.
#pragma once

#include <cstddef>

enum class TextEncoding {
    None,  // not text
    Ascii,
    Utf8,
    Utf16LittleEndian,
    Utf16BigEndian,
    Iso8859,
    ExtendedAscii,
    Ebcdic,
    InternationalEbcdic,
};

// The encoding of `length` bytes, or None. For None *offendingIndex and
// *offendingValue (either may be null) receive the 0-based index and the
// value of the first byte of class never text.
TextEncoding ClassifyText(const unsigned char* buffer, std::size_t length, bool atEndOfFile,
                          std::size_t* offendingIndex, int* offendingValue);

// The description the identification appends for an encoding ("ASCII text",
// "UTF-8 Unicode text", ...); "" for None.
const char* TextEncodingDescription(TextEncoding encoding);
