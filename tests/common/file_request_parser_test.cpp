// The request parser on its own: a length byte counts a payload or is a
// number, as the handler's table of commands says, whatever the letter.

#include "files/file_request_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 'Q' reads its length as a number; every other command carries a payload.
class Commands : public RequestHandler {
public:
    bool carries_payload(int command) const override { return command != 'Q'; }
    void serve(const FileRequest&) override {}
};

TEST(FileRequestParser, ALengthCountsAPayloadOnlyWhereTheCommandsSay)
{
    struct Case {
        std::string bytes;  // after the escape
        size_t taken;       // bytes up to the one that completes the request
        int length;
        std::string payload;
    };
    const Case cases[] = {
        {std::string("Q\x03" "abc", 5), 2, 3, ""},
        {std::string("P\x03" "abc", 5), 5, 3, "abc"},
        {std::string("R\x02" "xyz", 5), 4, 2, "xy"},  // a letter like any other to the parser
        {std::string("P\x00" "a", 3), 2, 0, ""},
        {std::string("Q\xff" "a", 3), 2, 255, ""},
    };
    Commands commands;
    FileRequestParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        parser.begin(commands, 0);
        size_t taken = 0;
        bool complete = false;
        while (!complete && taken < c.bytes.size()) {
            complete = parser.take(static_cast<uint8_t>(c.bytes[taken++]), 0);
        }
        ASSERT_TRUE(complete);
        EXPECT_EQ(c.taken, taken);
        EXPECT_FALSE(parser.active());
        const FileRequest& request = parser.request();
        EXPECT_EQ(static_cast<uint8_t>(c.bytes[0]), request.command);
        EXPECT_EQ(c.length, request.length);
        EXPECT_EQ(c.payload, reinterpret_cast<const char*>(request.payload));
        EXPECT_FALSE(request.stalled);
    }
}

// A late byte completes the request with what came: the payload's missing
// bytes are 0xFF, and a command that never came is missing.
TEST(FileRequestParser, ALateByteCompletesTheRequestWithWhatCame)
{
    struct Case {
        std::string bytes;
        int command;
        int length;
        std::string payload;
    };
    const Case cases[] = {
        {std::string("P\x04" "ab", 4), 'P', 4, "ab\xff\xff"},
        {std::string("P\x03", 2), 'P', 3, "\xff\xff\xff"},
        {"Q", 'Q', 0, ""},
        {"", FileRequest::kMissing, 0, ""},
    };
    Commands commands;
    FileRequestParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        parser.begin(commands, 10);
        for (char byte : c.bytes) {
            ASSERT_FALSE(parser.take(static_cast<uint8_t>(byte), 20));
        }
        const int64_t last = c.bytes.empty() ? 10 : 20;
        EXPECT_FALSE(parser.time_passes(last + QV_FILE_BYTE_WAIT_MS - 1));
        ASSERT_TRUE(parser.time_passes(last + QV_FILE_BYTE_WAIT_MS));
        const FileRequest& request = parser.request();
        EXPECT_TRUE(request.stalled);
        EXPECT_EQ(c.command, request.command);
        EXPECT_EQ(c.length, request.length);
        EXPECT_EQ(c.payload, reinterpret_cast<const char*>(request.payload));
    }
}

}  // namespace
