// The pipeline of received bytes on its own: which bytes reach the sinks,
// which the file service, and how a full sink holds the rest back.

#include "views/pipeline.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Collect : public Sink {
public:
    void put(const uint8_t* bytes, size_t count) override
    {
        EXPECT_LE(count, room());
        text.append(reinterpret_cast<const char*>(bytes), count);
    }
    size_t room() const override { return limit == kNoLimit ? kNoLimit : limit - text.size(); }
    std::string text;
    size_t limit = kNoLimit;
};

// Reads as the host's file service does: every command's length byte counts
// a payload but a read's.
class Requests : public RequestHandler {
public:
    bool carries_payload(int command) const override { return command != QV_FILE_READ; }
    void serve(const FileRequest& request) override
    {
        seen.push_back(std::string(1, static_cast<char>(request.command)) +
                       std::string(reinterpret_cast<const char*>(request.payload)) + (request.stalled ? "!" : ""));
    }
    std::vector<std::string> seen;
};

size_t take(Pipeline& pipeline, const std::string& bytes, int64_t now = 0)
{
    return pipeline.take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
}

TEST(Pipeline, PlainBytesGoToEverySinkAndRequestsToTheService)
{
    Requests requests;
    Pipeline pipeline(requests);
    Collect console;
    Collect log;
    pipeline.add_sink(console);
    pipeline.add_sink(log);
    const std::string bytes = std::string("ab\xe0Z\x02xy" "cd\xe0R\x05" "e", 13);
    // Byte by byte or all at once, the same way.
    for (char byte : bytes) {
        ASSERT_EQ(1u, take(pipeline, std::string(1, byte)));
    }
    ASSERT_EQ(bytes.size(), take(pipeline, bytes));
    EXPECT_EQ("abcdeabcde", console.text);
    EXPECT_EQ(console.text, log.text);
    EXPECT_EQ((std::vector<std::string>{"Zxy", "R", "Zxy", "R"}), requests.seen);
    EXPECT_FALSE(pipeline.in_request());
}

// Every command is an ASCII letter: an escape before a byte from 0x80 up is
// text (UTF-8 of Devanagari, Thai ... begins with 0xE0), shown whole and
// answered nothing; an ASCII letter, known or not, is still a request.
TEST(Pipeline, AnEscapeBeforeAByteOf0x80OrMoreIsText)
{
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // as the line brings them
        std::string shown;
        std::vector<std::string> served;
    };
    const std::string hindi = "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87";  // namaste
    const Case cases[] = {
        {"a Hindi line", {"Hindi: " + hindi + "\r\n"}, "Hindi: " + hindi + "\r\n", {}},
        {"split after the escape", {"a\xe0", "\xa4\xa8" "b"}, "a\xe0\xa4\xa8" "b", {}},
        {"two escapes", {"\xe0\xe0z"}, "\xe0\xe0z", {}},
        {"text, then a request", {"\xe0\xa4\xe0Z\x01qr"}, "\xe0\xa4r", {"Zq"}},
        {"an unknown ASCII letter is a request", {std::string("\xe0\x7f\x00x", 4)}, "x", {"\x7f"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Requests requests;
        Pipeline pipeline(requests);
        Collect console;
        Collect log;
        pipeline.add_sink(console);
        pipeline.add_sink(log);
        for (const std::string& piece : c.pieces) {
            size_t taken = 0;
            while (taken < piece.size()) {
                const size_t step = take(pipeline, piece.substr(taken));
                ASSERT_GT(step, 0u);
                taken += step;
            }
        }
        EXPECT_EQ(c.shown, console.text);
        EXPECT_EQ(c.shown, log.text);
        EXPECT_EQ(c.served, requests.seen);
        EXPECT_FALSE(pipeline.in_request());
    }
}

TEST(Pipeline, AFullSinkHoldsTheLineButNotARequestUnderWay)
{
    Requests requests;
    Pipeline pipeline(requests);
    Collect console;
    console.limit = 3;
    pipeline.add_sink(console);
    EXPECT_EQ(3u, take(pipeline, "abcdef"));
    EXPECT_EQ(0u, take(pipeline, "def"));
    console.limit = 4;
    EXPECT_EQ(1u + 5u, take(pipeline, std::string("d\xe0Z\x02xyef", 8))) << "the request needs no room";
    EXPECT_EQ("abcd", console.text);
    EXPECT_EQ(std::vector<std::string>{"Zxy"}, requests.seen);
}

TEST(Pipeline, ALateByteEndsTheRequestAndTheLinesEndDropsIt)
{
    Requests requests;
    Pipeline pipeline(requests);
    Collect console;
    pipeline.add_sink(console);
    take(pipeline, std::string("\xe0W\x03" "a", 4), 100);
    EXPECT_TRUE(pipeline.in_request());
    EXPECT_EQ(5100, pipeline.deadline());
    pipeline.time_passes(5099);
    EXPECT_TRUE(requests.seen.empty());
    pipeline.time_passes(5100);
    EXPECT_EQ(std::vector<std::string>{"Wa\xff\xff!"}, requests.seen);

    take(pipeline, std::string("\xe0W\x03" "a", 4), 6000);
    pipeline.line_ended();
    pipeline.time_passes(20000);
    EXPECT_EQ(1u, requests.seen.size()) << "a request cut by the line's end is never served";
    take(pipeline, "after");
    EXPECT_EQ("after", console.text);
}

TEST(Pipeline, TextFromBeforeARestartReachesTheSinksWhole)
{
    Requests requests;
    Pipeline pipeline(requests);
    Collect console;
    pipeline.add_sink(console);
    take(pipeline, std::string("\xe0W", 2));
    pipeline.drop_request();
    const std::string stale("\xe0" "A\x01x", 4);
    pipeline.take_as_text(reinterpret_cast<const uint8_t*>(stale.data()), stale.size());
    EXPECT_EQ(stale, console.text);
    EXPECT_TRUE(requests.seen.empty());
    EXPECT_FALSE(pipeline.in_request());
}

}  // namespace
