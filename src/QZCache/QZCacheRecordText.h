#pragma once
// The text of data-mapper records, shared by every mapper.
//
// A record is a sequence of elements separated by the byte 0x1F; a keyed
// element is its key text (ending in "=") followed by the value, a bare
// element is a value alone. Values are written as the object holds them
// except that a value holding 0x1F, 0x1E (which separates the record from
// the rest of its cache entry line) or a NUL is refused: such a value would
// rewrite the fields read after it, so the object is not cached
// (OMSerializeDataException, 028E, after a 036E log line naming the element).
// Lists inside one element (query pairs, variables) escape their own
// separators with the backslash convention of the password query (a
// backslash before each backslash, ";", "=" and "|"), so every value reads
// back as it was written.
//
// Reading goes from the front, element by element, in the record's fixed
// order; a keyed element must begin with its key text exactly, else the
// record is refused (OMDeserializeDataException, 027E), and so is an
// element holding a NUL (a value the writer refuses).
//
// Plain helpers without shared state; thread-safe.

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr char kQZRecordElementSeparator = '\x1F';
inline constexpr char kQZRecordEntrySeparator = '\x1E';

// A record's or a line's text, wiped when it goes (it holds a sealed
// password). Filled once: a text assigned again drops its old bytes unwiped.
struct QZWipedText {
    std::string text;
    ~QZWipedText() { explicit_bzero(text.data(), text.size()); }
};

// True when the text holds no 0x1F, 0x1E and NUL.
bool QZRecordValueIsStorable(std::string_view value);

// Builds one record. `className` is the mapper's source class, `identifier`
// the object's (both only for the refusal's log line and exception).
class CQZRecordWriter {
public:
    CQZRecordWriter(std::string className, std::string identifier);
    // A separator (unless this is the first element), the key and the value.
    CQZRecordWriter& Keyed(char const* key, std::string_view value);
    CQZRecordWriter& Bare(std::string_view value);
    // A separator after the last element.
    CQZRecordWriter& Terminate();
    std::string const& Text() const { return m_text; }

private:
    void Check(char const* element, std::string_view value) const;
    std::string m_className;
    std::string m_identifier;
    std::string m_text;
    bool m_first = true;
};

// Reads one record from its front.
class CQZRecordReader {
public:
    CQZRecordReader(std::string_view record, std::string className);
    // The value of the next element, which must begin with the key; 027E
    // when no element is left or it does not begin with the key.
    std::string Keyed(char const* key);
    // The next element whole; 027E when none is left.
    std::string Bare();
    // Whether a separator followed the last element read, i.e. whether a
    // further element (possibly empty) is there.
    bool More() const { return m_next != std::string_view::npos; }
    [[noreturn]] void Refuse(int line) const;

private:
    std::string_view Next();
    std::string_view m_record;
    std::string m_className;
    size_t m_next = 0;  // start of the next element; npos after the last
};

// Appends the text with a backslash before each of \ ; = |.
void QZRecordEscape(std::string_view text, std::string& out);
// The pairs of a list: items ended by an unescaped terminator (the last
// item may lack it; empty items are skipped), each split at its first
// unescaped "=" (no "=": the whole item is the name and the value is
// empty), both unescaped. False when a backslash ends the text.
bool QZRecordSplitPairs(std::string_view text, char terminator,
                        std::vector<std::pair<std::string, std::string>>& pairs);
