// The magic lines on sample beginnings of the formats they recognise: the
// description each gives, continuation levels included.

#include "contentscan/MagicMatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::string_literals::operator""s;

struct Case {
    const char* what;
    std::string bytes;
    const char* description;  // null: no line matches
};

std::string Describe(const std::string& bytes, bool* matched) {
    char buffer[SCAN_DESCRIPTION_SIZE];
    ScanDescription d(buffer);
    d.Reset("~");
    *matched = MatchMagic(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    return std::string(d.View());
}

TEST(MagicMatch, SampleBeginningsOfEachFormat) {
    ASSERT_EQ(49u, GetMagicLineCount());
    const Case cases[] = {
        {"MPEG video", "\0\0\1\xB3 rest"s, "~MPEG video stream data"},
        {"MPEG system", "\0\0\1\xBA"s, "~MPEG system stream data"},
        {"MP3 frame, bit 0x08 set", "\xFF\xFB\x90\x00"s, "~MP3"},
        {"MP3 frame, bit 0x08 clear", "\xFF\xF3\x90\x00"s, "~MP3"},
        {"MP2 frame", "\xFF\xF5\x90\x00"s, "~MP2"},
        {"UTF-16 mark read as an audio frame", "\xFF\xFEh\0"s, "~MP32"},
        {"QuickTime", "\0\0\0\x20moov"s, "~Apple QuickTime movie file (moov)"},
        {"QuickTime data", "\0\0\0\x20mdat"s, "~Apple QuickTime movie file (mdat)"},
        {"Sun audio", ".snd\0\0\0\x18"s, "~Sun/NeXT audio data:"},
        {"AIFF", "FORM\0\0\1\0AIFFCOMM"s, "~IFF data, AIFF audio"},
        {"AIFF-C", "FORM\0\0\1\0AIFC"s, "~IFF data, AIFF-C compressed audio"},
        {"IFF other", "FORM\0\0\1\08SVX"s, "~IFF data"},
        {"Targa colour map", "\0\1\1\0\0"s, "~Targa image data - Map"},
        {"Targa RGB", "\0\0\2\0\0\0\0\0"s, "~Targa image data - RGB"},
        {"Targa RGB, run-length bit", "\0\0\x0A\0\0"s, "~Targa image data - RGB"},
        {"Targa mono", "\0\0\3\0\0"s, "~Targa image data - Mono"},
        {"TIFF big-endian", "MM\0*\0\0\0\x08"s, "~TIFF image data, big-endian"},
        {"TIFF little-endian", "II*\0\x08\0\0\0"s, "~TIFF image data, little-endian"},
        {"PNG", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s, "~PNG image data,"},
        {"PNG corrupted", "\x89PNG\0\0\0\0"s, "~PNG image data, CORRUPTED,"},
        {"PNG without its first byte", "xPNG"s, "~PNG image data, CORRUPTED"},
        {"GIF", "GIF89a\x10\0"s, "~GIF image data"},
        {"BMP 3.x", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0"s,
         "~PC bitmap data, Windows 3.x format"},
        {"BMP OS/2", "BM\x36\0\0\0\0\0\0\0\x1A\0\0\0\x0C\0\0\0"s, "~PC bitmap data"},
        {"JPEG JFIF", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, "~JPEG image data, JFIF standard"},
        {"JPEG other",
         "\xFF\xD8\xFF\xE1\0\x10"
         "Exif"s,
         "~JPEG image data"},
        {"WordPerfect", "\xFFWPC\x10\0\0\0"s, "~WordPerfect document"},
        {"PDF", "%PDF-1.4\n", "~PDF document"},
        {"EPS binary", "\xC5\xD0\xD3\xC6\x1E\0\0\0"s, "~DOS EPS Binary File"},
        {"WAVE", "RIFF\x24\0\0\0WAVEfmt "s, "~RIFF (little-endian) data, WAVE audio"},
        {"AVI",
         "RIFF\x24\0\0\0"
         "AVI LIST"s,
         "~RIFF (little-endian) data, AVI"},
        {"MIDI, big-endian RIFF", "RIFX\0\0\0\x24RMID"s, "~RIFF (big-endian) data, MIDI"},
        {"RTF", "{\\rtf1\\ansi", "~Rich Text Format data,"},
        {"doctype, any case and blanks", "<!DOCTYPE   HTML PUBLIC", "~HTML document text"},
        {"head", "<HEAD><title>", "~HTML document text"},
        {"title", "<Title>x", "~HTML document text"},
        {"html", "<html>", "~HTML document text"},
        {"a newline ends the compared data", "<ht\nml>", nullptr},
        {"ID3 version 3", "ID3\x03\0\0\0\0"s, "~MP3V2.3,"},
        {"ID3 version 4 with flags", "ID3\x04\0\x05"s, "~MP3V2.4"},
        {"ID3 version 2", "ID3\x02\0\0"s, "~MP3V2"},
        {"plain text", "Dear reader,\n", nullptr},
        {"too short for any line", "B", nullptr},
    };
    for (const Case& c : cases) {
        bool matched = false;
        const std::string d = Describe(c.bytes, &matched);
        EXPECT_EQ(c.description != nullptr, matched) << c.what;
        EXPECT_EQ(c.description != nullptr ? c.description : "~", d) << c.what;
    }
}

TEST(MagicMatch, APieceThatDoesNotFitIsLeftOut) {
    char buffer[SCAN_DESCRIPTION_SIZE];
    ScanDescription d(buffer);
    d.Reset(std::string(490, 'x'));
    bool matched = false;
    const std::string gif = "GIF89a";
    matched = MatchMagic(reinterpret_cast<const unsigned char*>(gif.data()), gif.size(), d);
    EXPECT_TRUE(matched);
    EXPECT_EQ(std::string(490, 'x'), std::string(d.View()));
    d.Append("123456789");
    EXPECT_EQ(499u, d.View().size());
    d.Append("0");
    EXPECT_EQ(499u, d.View().size());
}

}  // namespace
