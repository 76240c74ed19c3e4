// The sinks the command line asks for, on the pipeline with time passed in:
// what the console and the log get, when a half hex line is finished, and a
// pipeline with no file service.

#include "views/board_views.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>

namespace {

class Collect : public Sink {
public:
    void put(const uint8_t* bytes, size_t count) override { text.append(reinterpret_cast<const char*>(bytes), count); }
    size_t room() const override { return limit; }
    std::string text;
    size_t limit = kNoLimit;
};

class FixedClock : public WallClock {
public:
    TimeOfDay time_of_day() override { return now; }
    TimeOfDay now{12, 34, 56, 789};
};

class NoRequests : public RequestHandler {
public:
    bool carries_payload(int) const override { return true; }
    void serve(const FileRequest&) override { ++served; }
    int served = 0;
};

size_t take(Pipeline& pipeline, const std::string& bytes, int64_t now)
{
    return pipeline.take(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now);
}

Settings settings_with(bool timestamps, bool hex)
{
    Settings settings;
    if (timestamps) {
        settings.views.insert(ViewName::timestamps);
    }
    if (hex) {
        settings.views.insert(ViewName::hex);
    }
    return settings;
}

// The views on a collected console, with no log.
struct ConsoleViews {
    explicit ConsoleViews(const Settings& settings) : views(settings, console, clock, no_log, nullptr) {}
    Collect console;
    FixedClock clock;
    SessionLog no_log;
    ::BoardViews views;
};

TEST(BoardViews, TheConsoleAndTheLogGetWhatTheSettingsAsk)
{
    struct Case {
        bool timestamps;
        bool hex;
        std::string console;
        std::string log;
    };
    const Case cases[] = {
        {false, false, "ok\r\nA\x01", "ok\r\nA\x01"},
        {true, false, "[12:34:56.789] ok\r\n[12:34:56.789] A\x01", "[12:34:56.789] ok\r\n[12:34:56.789] A\x01"},
        // The request ends the hex line it came in.
        {false, true, "00000000  6f 6b 0d 0a                                       |ok..|\n00000004  41 01",
         "ok\r\nA\x01"},
        {true, true,
         "[12:34:56.789] 00000000  6f 6b 0d 0a                                       |ok..|\n"
         "[12:34:56.789] 00000004  41 01",
         "[12:34:56.789] ok\r\n[12:34:56.789] A\x01"},
    };
    bench::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.timestamps ? "stamps " : "") + (c.hex ? "hex" : ""));
        const std::string path = dir.file(std::string("log") + (c.timestamps ? "t" : "") + (c.hex ? "x" : ""));
        SessionLog log;
        ASSERT_TRUE(log.open(path));
        Collect console;
        FixedClock clock;
        ::BoardViews views(settings_with(c.timestamps, c.hex), console, clock, log, nullptr);
        NoRequests requests;
        Pipeline pipeline(requests);
        views.attach_to(pipeline);
        EXPECT_EQ(9u, take(pipeline, std::string("ok\r\n\xe0Z\x00" "A\x01", 9), 0));
        EXPECT_EQ(1, requests.served);
        EXPECT_EQ(c.console, console.text);
        EXPECT_EQ(c.log, dir.read(path.substr(dir.path().size() + 1)));
    }
}

// Each view alone, as its row builds it: the console shows the board's text
// through it and holds nothing back once the board pauses; the log holds what the
// console shows when the view is logged, and the raw bytes when it is not.
TEST(BoardViews, EveryViewAloneShowsTheTextAndLogsAsItsRowSays)
{
    const std::string sent = "one\r\ntwo\n\x01\xff three";
    bench::TempDir dir;
    for (const BoardView& view : board_views()) {
        SCOPED_TRACE(view.words.back());
        const std::string path = dir.file(std::string("log") + view.words.back());
        SessionLog log;
        ASSERT_TRUE(log.open(path));
        Settings settings;
        settings.views.insert(view.id);
        Collect console;
        FixedClock clock;
        ::BoardViews views(settings, console, clock, log, nullptr);
        Pipeline pipeline;
        views.attach_to(pipeline);
        EXPECT_EQ(sent.size(), take(pipeline, sent, 0));
        pipeline.time_passes(Pipeline::kPauseMilliseconds);
        EXPECT_EQ(Pipeline::kNoDeadline, pipeline.pause_deadline()) << "a line held back after the pause";
        const std::string logged = dir.read(path.substr(dir.path().size() + 1));
        if (view.shown) {
            EXPECT_NE(sent, console.text) << "the view changed nothing";
            EXPECT_EQ(view.logged ? console.text : sent, logged);
        } else {
            EXPECT_EQ(sent, console.text) << "a view of the log's alone reached the console";
            EXPECT_NE(sent, logged) << "the view changed nothing";
        }
    }
}

// A view of the log's alone: the console shows the board's bytes as they
// came, the log holds them through the view, beside one shown on both.
TEST(BoardViews, AViewOfTheLogsAloneLeavesTheConsoleAsTheBoardSentIt)
{
    class Shouting : public Sink {
    public:
        explicit Shouting(Sink& next) : next_(next) {}
        void put(const uint8_t* bytes, size_t count) override
        {
            std::string text(reinterpret_cast<const char*>(bytes), count);
            for (char& c : text) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            next_.put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        }

    private:
        Sink& next_;
    };
    const std::vector<BoardView> registry{
        {.id = ViewName::timestamps,
         .words = {"--stamp"},
         .english_help = "",
         .portuguese_help = "",
         .logged = true,
         .build = [](Sink& next, ViewTools& tools) -> std::unique_ptr<Sink> {
             return board_views().front().build(next, tools);
         }},
        {.id = ViewName::hex,
         .words = {"--shout"},
         .english_help = "",
         .portuguese_help = "",
         .logged = true,
         .build = [](Sink& next, ViewTools&) -> std::unique_ptr<Sink> { return std::make_unique<Shouting>(next); },
         .shown = false},
    };
    bench::TempDir dir;
    SessionLog log;
    ASSERT_TRUE(log.open(dir.file("log")));
    Collect console;
    FixedClock clock;
    ::BoardViews views(settings_with(true, true), console, clock, log, nullptr, registry);
    Pipeline pipeline;
    views.attach_to(pipeline);
    take(pipeline, "ok\n", 0);
    EXPECT_EQ(std::string(console.text.substr(0, 15)) + "ok\n", console.text);
    EXPECT_EQ(console.text.size(), dir.read("log").size());
    EXPECT_EQ("OK\n", dir.read("log").substr(15));
    EXPECT_EQ(console.text.substr(0, 15), dir.read("log").substr(0, 15)) << "the stamp is the same in both";
}

// A console slow to take its bytes (as under Wine) must not make the log's
// stamp differ from the console's.
TEST(BoardViews, TheConsoleAndTheLogStampALineWithOneReadingOfTheClock)
{
    class SlowConsole : public Collect {
    public:
        explicit SlowConsole(FixedClock& clock) : clock_(clock) {}
        void put(const uint8_t* bytes, size_t count) override
        {
            Collect::put(bytes, count);
            clock_.now.milliseconds += 100;
        }

    private:
        FixedClock& clock_;
    };
    bench::TempDir dir;
    SessionLog log;
    ASSERT_TRUE(log.open(dir.file("log")));
    FixedClock clock;
    clock.now = {8, 0, 0, 0};
    SlowConsole console(clock);
    ::BoardViews views(settings_with(true, false), console, clock, log, nullptr);
    Pipeline pipeline;
    views.attach_to(pipeline);
    take(pipeline, "one\ntwo", 0);
    take(pipeline, "\nthree\n", 0);
    EXPECT_EQ("[08:00:00.000] one\n[08:00:00.000] two\n[08:00:00.100] three\n", console.text);
    EXPECT_EQ(console.text, dir.read("log"));
}

TEST(BoardViews, AHalfHexLineIsFinishedOnceTheBoardHasPaused)
{
    ConsoleViews shown(settings_with(false, true));
    Collect& console = shown.console;
    Pipeline pipeline;
    shown.views.attach_to(pipeline);
    EXPECT_EQ(Pipeline::kNoDeadline, pipeline.pause_deadline()) << "nothing to finish";
    take(pipeline, "ab", 1000);
    take(pipeline, "c", 1050);
    EXPECT_EQ(1050 + Pipeline::kPauseMilliseconds, pipeline.pause_deadline());
    pipeline.time_passes(1050 + Pipeline::kPauseMilliseconds - 1);
    EXPECT_EQ("00000000  61 62 63", console.text);
    pipeline.time_passes(1050 + Pipeline::kPauseMilliseconds);
    EXPECT_EQ("00000000  61 62 63                                          |abc|\n", console.text);
    EXPECT_EQ(Pipeline::kNoDeadline, pipeline.pause_deadline());
    pipeline.time_passes(5000);
    take(pipeline, "d", 5000);
    EXPECT_EQ("00000000  61 62 63                                          |abc|\n00000003  64", console.text);
}

// The file service's progress shows on the console's terminal: the board's
// half line must not be left open under it.
TEST(BoardViews, AFileRequestFinishesAHalfHexLineFirst)
{
    ConsoleViews shown(settings_with(false, true));
    Collect& console = shown.console;
    class Requests : public RequestHandler {
    public:
        bool carries_payload(int) const override { return true; }
        explicit Requests(const Collect& console) : console_(console) {}
        void serve(const FileRequest&) override { seen = console_.text; }
        std::string seen;

    private:
        const Collect& console_;
    } requests(console);
    Pipeline pipeline(requests);
    shown.views.attach_to(pipeline);
    take(pipeline, std::string("hi\xe0Z\x00", 5), 0);
    EXPECT_EQ("00000000  68 69                                             |hi|\n", requests.seen);
}

TEST(BoardViews, WideningSinksAskForRoomForTheirWorstCase)
{
    ConsoleViews shown(settings_with(true, true));
    Collect& console = shown.console;
    Pipeline pipeline;
    shown.views.attach_to(pipeline);
    console.limit = 100;
    EXPECT_EQ(0u, take(pipeline, "x", 0)) << "a hex line and its stamp may not fit in 100 bytes";
    console.limit = 16 * 80 * 16;
    EXPECT_EQ(16u, take(pipeline, "0123456789abcdef", 0));
    EXPECT_EQ("[12:34:56.789] 00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n",
              console.text);
}

TEST(Pipeline, WithoutAFileServiceTheEscapeIsAByteLikeAnyOther)
{
    Collect console;
    Pipeline pipeline;
    pipeline.add_sink(console);
    const std::string bytes("a\xe0" "A\x01x\xe0", 6);
    EXPECT_EQ(bytes.size(), take(pipeline, bytes, 0));
    EXPECT_FALSE(pipeline.in_request());
    EXPECT_EQ(bytes, console.text);

    NoRequests requests;
    Pipeline turned_off(requests);
    turned_off.serve_no_requests();
    Collect shown;
    turned_off.add_sink(shown);
    EXPECT_EQ(bytes.size(), take(turned_off, bytes, 0));
    EXPECT_EQ(bytes, shown.text);
    EXPECT_EQ(0, requests.served);
}

TEST(LogSink, AFailedWriteIsToldOnceAndTheSessionGoesOn)
{
    SessionLog log;
    ASSERT_TRUE(log.open("/dev/full"));
    std::vector<int> told;
    LogSink sink(log, [&told](int error) { told.push_back(error); });
    const uint8_t bytes[] = {'x', '\n'};
    sink.put(bytes, sizeof bytes);
    sink.put(bytes, sizeof bytes);
    EXPECT_EQ(std::vector<int>{ENOSPC}, told);
}

}  // namespace
