#pragma once
// The header record that precedes every non-empty Unicode text field of the
// Vault protocol from protocol 6.00 on. Nine scalar fields, written and read
// in this order, each at its own width in network byte order (big-endian)
// with nothing between them; all present from 6.00 on, so the record is
// 27 bytes for such a peer and empty (0 bytes) for an older one:
//
//   offset  field                         type      written value
//   0       ucNotNullBytePrefix           uint8     0xBA (an empty text is the lone byte 0)
//   1       OverallBufferLength           int32     header length + text bytes
//   5       usBufferHeaderLength          uint16    27
//   7       usSerializationMethod         uint16    1
//   9       usSerializationEncoding       uint16    2 UTF-8 or 3 UTF-16
//   11      uiOptions                     uint32    0
//   15      uiCodepageId                  uint32    the writer's configured code-page id
//   19      StringLength                  int32     text length in its encoding's units
//   23      SerializedStringBufferLength  int32     text bytes that follow the header
//
// The protocol's versioned record framework is a higher layer; this class
// carries the record's id (-1025, never written: the framework writes only
// positive ids), its name and the framework's interface (fields with
// SetValue/GetValue, clear fields, a length pass with a null buffer followed
// by a data pass, deserialise) itself, so that the framework can adopt it
// without changing its callers.
//
// Not synchronised: a record belongs to one string (or one read) at a time.
// Failures: CQZGI18NSerializationException QZS8N051E for a data pass without
// a length pass, QZS8N062E for a data pass for another peer version than the
// length pass; CQZGI18NDeserializationException from Deserialize (below).

#include <cstddef>
#include <cstdint>

#include "Owbglbl/BinVersionInfo.h"

// One scalar field of the record: its value (0 at construction and after a
// clear) and the first protocol version that carries it.
template <class T>
class I18NHeaderField {
public:
    explicit I18NHeaderField(char const* name) : m_pszName(name) {}

    void SetValue(T const* value) { m_Value = *value; }
    T GetValue() const { return m_Value; }
    void Clear() { m_Value = 0; }
    char const* GetName() const { return m_pszName; }
    static constexpr std::size_t kWidth = sizeof(T);

private:
    char const* m_pszName;
    T m_Value = 0;
};

class I18NSerializedStringBufferHeaderNG {
public:
    static constexpr int kOutputId = -1025;
    static constexpr char kRecordName[] = "I18NSerializedStringBufferHeaderNG";
    // Length of the header for a peer of 6.00 or later.
    static constexpr int kHeaderLength600 = 27;
    // The first byte of a non-empty field.
    static constexpr std::uint8_t kNotNullBytePrefix = 0xBA;

    I18NSerializedStringBufferHeaderNG();
    virtual ~I18NSerializedStringBufferHeaderNG();
    I18NSerializedStringBufferHeaderNG(I18NSerializedStringBufferHeaderNG const&) = delete;
    I18NSerializedStringBufferHeaderNG& operator=(I18NSerializedStringBufferHeaderNG const&) =
        delete;

    // Every field 0, the remembered length pass forgotten.
    virtual void ClearFields();

    // With a null buffer: the length pass, computes and remembers the length
    // for `peer` (27 from 6.00 on, 0 before) and returns it. With a buffer:
    // writes the fields present at `peer` (the buffer holds at least the
    // length the length pass returned) and returns the length; QZS8N051E
    // without a length pass, QZS8N062E for another version than that pass.
    // `third` is the framework's third serialise argument, unused here.
    virtual int SerializeHeader(BINVERSIONINFO const* peer, char* buffer, bool third);

    // Reads the fields present at `peer` from the `available` bytes at
    // `buffer` and returns the bytes read (27 from 6.00 on). The received
    // lengths come from the peer and are checked before anyone uses them:
    //   fewer than 27 bytes, a null buffer, or a first
    //   byte other than 0xBA                                QZS8N061E
    //   OverallBufferLength <= 0, StringLength < 0 or
    //   SerializedStringBufferLength < 0                   QZS8N055E
    //   usBufferHeaderLength < 27, or header + text bytes
    //   > OverallBufferLength, or OverallBufferLength
    //   > available, or a StringLength that the text bytes
    //   cannot hold (UTF-16: 2 x StringLength, UTF-8:
    //   StringLength)                                       QZS8N061E
    // all CQZGI18NDeserializationException; fields hold what was read.
    // A caller that reads the text therefore finds it within `available`.
    virtual int Deserialize(BINVERSIONINFO const* peer, char const* buffer, std::size_t available);

    I18NHeaderField<std::uint8_t> ucNotNullBytePrefix{"ucNotNullBytePrefix"};
    I18NHeaderField<std::int32_t> OverallBufferLength{"OverallBufferLength"};
    I18NHeaderField<std::uint16_t> usBufferHeaderLength{"usBufferHeaderLength"};
    I18NHeaderField<std::uint16_t> usSerializationMethod{"usSerializationMethod"};
    I18NHeaderField<std::uint16_t> usSerializationEncoding{"usSerializationEncoding"};
    I18NHeaderField<std::uint32_t> uiOptions{"uiOptions"};
    I18NHeaderField<std::uint32_t> uiCodepageId{"uiCodepageId"};
    I18NHeaderField<std::int32_t> StringLength{"StringLength"};
    I18NHeaderField<std::int32_t> SerializedStringBufferLength{"SerializedStringBufferLength"};

    int GetOutputId() const { return kOutputId; }
    char const* GetRecordName() const { return kRecordName; }

private:
    // Bytes of the fields present at `peer`.
    static int LengthFor(BINVERSIONINFO const* peer);
    // Calls visit(field) for the nine fields in wire order.
    template <class TVisit>
    void VisitFields(TVisit&& visit) {
        visit(ucNotNullBytePrefix);
        visit(OverallBufferLength);
        visit(usBufferHeaderLength);
        visit(usSerializationMethod);
        visit(usSerializationEncoding);
        visit(uiOptions);
        visit(uiCodepageId);
        visit(StringLength);
        visit(SerializedStringBufferLength);
    }

    bool m_bLengthPassDone = false;
    BINVERSIONINFO m_LengthPassVersion{};  // copied: the caller's record may not outlive the pass
    int m_iLength = 0;
};
