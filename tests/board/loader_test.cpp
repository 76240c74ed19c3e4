// The kit's loader as quorvel feeds it: HEX files made by objcopy and
// srec_cat, sent in the pieces quorvel sends, load byte for byte; every
// piece gets one answer; a bad line is answered "E" and leaves nothing.

#include "intel_hex.h"
#include "kit_link.h"
#include "qv_loader.h"
#include "temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kit::MemoryStore;
using kit::ScriptedLink;

namespace {

constexpr size_t kHostPiece = 79;  // quorvel reads lines with fgets(…, 80, …)

// The pieces quorvel sends of a file: what fgets with a limit of 80 reads.
std::vector<std::string> host_pieces(const std::string& file)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < file.size()) {
        size_t end = at;
        while (end < file.size() && end - at < kHostPiece) {
            if (file[end++] == '\n') {
                break;
            }
        }
        pieces.push_back(file.substr(at, end - at));
        at = end;
    }
    return pieces;
}

struct Loader {
    ScriptedLink line;
    MemoryStore memory;
    qv_loader loader{};

    Loader() { qv_loader_init(&loader, line.link(), MemoryStore::store, &memory); }

    // Sends the file piece by piece as quorvel does and returns the answer
    // to each piece. A piece that neither ends a line nor fills 79 bytes is
    // the file's last line: the board sees the line go quiet.
    std::vector<std::string> upload(const std::string& file)
    {
        std::vector<std::string> answers;
        for (const std::string& piece : host_pieces(file)) {
            for (char c : piece) {
                qv_loader_take(&loader, static_cast<uint8_t>(c));
            }
            if (piece.back() != '\n' && piece.size() < kHostPiece) {
                qv_loader_quiet(&loader);
            }
            answers.push_back(line.take_sent());
        }
        // The line goes quiet after the last piece in any case: nothing more is said.
        qv_loader_quiet(&loader);
        EXPECT_EQ("", line.take_sent()) << "an answer after the last piece's";
        return answers;
    }

    // One line, answered at its end; returns all that was answered for it.
    std::string line_answer(const std::string& text)
    {
        std::string answers;
        for (const std::string& answer : upload(text)) {
            answers += answer;
        }
        return answers;
    }
};

std::string test_bytes(size_t size)
{
    std::string bytes;
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(state >> 16));
    }
    return bytes;
}

std::map<uint32_t, uint8_t> image_of(const std::string& bytes, uint32_t address)
{
    std::map<uint32_t, uint8_t> image;
    for (size_t i = 0; i < bytes.size(); ++i) {
        image[address + static_cast<uint32_t>(i)] = static_cast<uint8_t>(bytes[i]);
    }
    return image;
}

// Record lines of the file whose count and type fields are these ("" any).
size_t records_like(const std::string& file, const std::string& count, const std::string& type)
{
    size_t found = 0;
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        end = end == std::string::npos ? file.size() : end + 1;
        const std::string line = file.substr(at, end - at);
        if (line.size() > 9 && (count.empty() || line.compare(1, 2, count) == 0) &&
            (type.empty() || line.compare(7, 2, type) == 0)) {
            ++found;
        }
        at = end;
    }
    return found;
}

}  // namespace

TEST(LoaderOnRealFiles, ImagesAreByteExactWhateverTheRecordSize)
{
    struct Case {
        const char* tool;
        std::string command;  // IN and OUT stand for the files
        uint32_t address;
        const char* full_count;    // a record of the full size shows this count
        const char* address_type;  // the address records it must hold
    };
    const Case cases[] = {
        {"objcopy, 16-byte records, segments, CR LF",
         "objcopy -I binary -O ihex --change-addresses 0x1FF00 --set-start 0x1FF00 IN OUT", 0x1FF00, "10", "02"},
        {"objcopy, 16-byte records, linear",
         "objcopy -I binary -O ihex --change-addresses 0x8000FF00 IN OUT", 0x8000FF00, "10", "04"},
        {"srec_cat, 32-byte records", "srec_cat IN -binary -offset 0x8000 -o OUT -intel -obs=32", 0x8000, "20", "04"},
        {"srec_cat, 64-byte records, segments",
         "srec_cat IN -binary -offset 0x2FF00 -o OUT -intel -address-length=3 -obs=64", 0x2FF00, "40", "02"},
        {"srec_cat, 255-byte records across 64 KiB",
         "srec_cat IN -binary -offset 0x1FFC0 -o OUT -intel -obs=255", 0x1FFC0, "FF", "04"},
    };
    const std::string bytes = test_bytes(700);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        bench::TempDir dir;
        const std::string in = dir.write("image.bin", bytes);
        std::string command = c.command;
        command.replace(command.find("IN"), 2, in);
        command.replace(command.find("OUT"), 3, dir.file("image.hex"));
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        const std::string file = dir.read("image.hex");
        ASSERT_GT(records_like(file, c.full_count, "00"), 0u) << file;
        ASSERT_GT(records_like(file, "02", c.address_type), 0u) << file;

        Loader board;
        const std::vector<std::string> answers = board.upload(file);
        EXPECT_EQ(std::vector<std::string>(answers.size(), "."), answers);
        EXPECT_TRUE(qv_loader_ended(&board.loader));
        EXPECT_EQ(image_of(bytes, c.address), board.memory.image);
    }
}

TEST(Loader, EveryPieceOfALongLineGetsOneAnswer)
{
    // Data records are 11 + 2n characters: n = 33 fills a piece with its
    // CR LF, n = 34 leaves its CR LF (or LF) to a piece of their own.
    std::string r33 = bench::make_hex_record(bench::kHexData, 0x0000, std::vector<uint8_t>(33, 0));
    std::string r34 = bench::make_hex_record(bench::kHexData, 0x0021, std::vector<uint8_t>(34, 0));
    r33.pop_back();  // no "\n"
    r34.pop_back();
    ASSERT_EQ(77u, r33.size());
    ASSERT_EQ(79u, r34.size());
    const struct {
        const char* name;
        std::string file;
        size_t pieces;
    } cases[] = {
        {"77 characters and CR LF: one piece", r33 + "\r\n", 1},
        {"79 characters and CR LF: the ending alone", r34 + "\r\n", 2},
        {"79 characters and LF", r34 + "\n", 2},
        {"79 characters, no ending, last in the file", r33 + "\n" + r34, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loader board;
        const std::vector<std::string> answers = board.upload(c.file);
        EXPECT_EQ(std::vector<std::string>(c.pieces, "."), answers);
        EXPECT_NE(0u, board.memory.calls) << "the record was stored";
        EXPECT_EQ(0, board.memory.image.begin()->second);
    }
}

TEST(Loader, CorruptedLinesAreAnsweredEAndKeepNothing)
{
    const std::string lines[] = {
        ":0300300002337A1F\r\n",       // checksum off by one
        ":0300300002347A1E\r\n",       // a data byte changed
        ":0300300002337X1E\r\n",       // not a hex digit
        ":0400300002337A1E\r\n",       // count says 4, 3 bytes follow
        ":0200300002337A1E\r\n",       // count says 2, 3 bytes follow
        ":0300300002337A1\r\n",        // odd number of digits
        ":0300300002337A\r\n",         // the checksum is missing
        "0300300002337A1E\r\n",        // no colon
        " :0300300002337A1E\r\n",      // something before the colon
        ":0300300002337A1E\rx\n",      // something after the CR
        ":0300300002337A1E \n",        // a space at the end
        ":03003000\r\n",               // cut short
        ":\n",                         // a colon alone
        "\n",                          // a blank line
        "\r\n",                        // a blank line, CR LF
        ":00000006FA\r\n",             // no such type
        ":0100000100FE\r\n",           // end-of-file record with data
        ":0100000401FA\r\n",           // linear address of one byte
        ":03000002100000EB\r\n",       // segment address of three bytes
        ":020000050000F9\r\n",         // start address of two bytes
        ":020000040002F9\r\n",         // an address record with a bad checksum
        ":020000021000ED\r\n",         // the same for a segment
        std::string(":FF0000") + std::string(512, '0') + "FF\r\n",  // 255 bytes, checksum wrong
        std::string(300, 'x') + "\n",  // a long line of noise
    };
    for (const std::string& text : lines) {
        SCOPED_TRACE(::testing::PrintToString(text));
        Loader board;
        // A base address first: a bad address record must not move it.
        ASSERT_EQ(".", board.line_answer(":020000040001F9\r\n"));
        const std::string answers = board.line_answer(text);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(host_pieces(text).size(), answers.size()) << "one answer per piece";
        EXPECT_EQ('E', answers.back());
        EXPECT_EQ(0u, board.memory.calls);
        EXPECT_FALSE(qv_loader_ended(&board.loader));
        // The next good line loads where the first address record said.
        EXPECT_EQ(".", board.line_answer(":0300300002337A1E\r\n"));
        EXPECT_EQ(image_of("\x02\x33\x7A", 0x10030), board.memory.image);
    }
}

TEST(Loader, GoodLinesInTheirForms)
{
    const struct {
        const char* name;
        std::string text;
        uint32_t address;
        std::string data;
    } cases[] = {
        {"CR LF", ":0300300002337A1E\r\n", 0x30, "\x02\x33\x7A"},
        {"LF", ":0300300002337A1E\n", 0x30, "\x02\x33\x7A"},
        {"lower case", ":0300300002337a1e\n", 0x30, "\x02\x33\x7A"},
        {"no ending (the line goes quiet)", ":0300300002337A1E", 0x30, "\x02\x33\x7A"},
        {"no data", ":00003000D0\n", 0, ""},
        {"start addresses are taken", ":0400000300003800C1\n:04000005000000CD2A\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loader board;
        const std::string answers = board.line_answer(c.text);
        EXPECT_EQ(std::string(host_pieces(c.text).size(), '.'), answers);
        const std::map<uint32_t, uint8_t> expected = image_of(c.data, c.address);
        EXPECT_EQ(expected, board.memory.image);
    }
}

TEST(Loader, SegmentOffsetsWrapLinearOnesRunOn)
{
    Loader segment;
    // Segment 0x1000 (base 0x10000); four bytes at offset 0xFFFE.
    EXPECT_EQ("..", segment.line_answer(":020000021000EC\n:04FFFE00A1A2A3A475\n"));
    std::map<uint32_t, uint8_t> wrapped = image_of("\xA1\xA2", 0x1FFFE);
    wrapped[0x10000] = 0xA3;
    wrapped[0x10001] = 0xA4;
    EXPECT_EQ(wrapped, segment.memory.image);

    Loader linear;
    EXPECT_EQ("..", linear.line_answer(":020000040001F9\n:04FFFE00A1A2A3A475\n"));
    EXPECT_EQ(image_of("\xA1\xA2\xA3\xA4", 0x1FFFE), linear.memory.image);

    // A linear record after a segment one puts the wrap away again.
    EXPECT_EQ("..", segment.line_answer(":020000040002F8\n:04FFFE00B1B2B3B435\n"));
    EXPECT_EQ(0xB4, segment.memory.image.at(0x30001));
}

TEST(Loader, StoreThatRefusesMakesTheAnswerE)
{
    Loader board;
    board.memory.refuse_from = 0x8000;
    EXPECT_EQ(".", board.line_answer(":0300300002337A1E\n"));
    EXPECT_EQ("E", board.line_answer(":01800000AAD5\n"));
    EXPECT_EQ(2u, board.memory.calls) << "the store was asked";
    EXPECT_EQ(image_of("\x02\x33\x7A", 0x30), board.memory.image);
}

TEST(Loader, EndOfFileRecordEndsTheUploadAndQuietWithoutALineSaysNothing)
{
    Loader board;
    EXPECT_EQ(QV_LOADER_BUSY, qv_loader_quiet(&board.loader));
    EXPECT_EQ("", board.line.take_sent());
    EXPECT_FALSE(qv_loader_in_line(&board.loader));
    for (char c : std::string(":00000001F")) {
        EXPECT_EQ(QV_LOADER_BUSY, qv_loader_take(&board.loader, static_cast<uint8_t>(c)));
    }
    EXPECT_TRUE(qv_loader_in_line(&board.loader));
    EXPECT_EQ(QV_LOADER_BUSY, qv_loader_take(&board.loader, 'F'));
    EXPECT_EQ(QV_LOADER_BUSY, qv_loader_take(&board.loader, '\r'));
    EXPECT_EQ(QV_LOADER_END, qv_loader_take(&board.loader, '\n'));
    EXPECT_EQ(".", board.line.take_sent());
    EXPECT_TRUE(qv_loader_ended(&board.loader));
    EXPECT_FALSE(qv_loader_in_line(&board.loader));
}

TEST(Loader, PiecesOf255ForQuorvane)
{
    // quorvane cuts lines longer than 255 characters at 255.
    std::string record = bench::make_hex_record(bench::kHexData, 0x0100, std::vector<uint8_t>(255, 0x5A));
    record.insert(record.size() - 1, "\r");  // CR LF: 523 characters
    ASSERT_EQ(523u, record.size());
    Loader board;
    board.loader.piece_size = 255;
    std::string answers;
    for (size_t at = 0; at < record.size(); at += 255) {
        for (char c : record.substr(at, 255)) {
            qv_loader_take(&board.loader, static_cast<uint8_t>(c));
        }
        answers += board.line.take_sent();
        EXPECT_EQ(answers.size(), at / 255 + 1) << "one answer per piece";
    }
    EXPECT_EQ("...", answers);
    EXPECT_EQ(255u, board.memory.image.size());
    EXPECT_EQ(0x5A, board.memory.image.at(0x01FE));
}
