// The run both programs make, on the made-up world: which steps are taken,
// in which order, and the exit status, for each way a run can end.

#include "fake_terminal.h"
#include "quorvel_rules.h"
#include "scripts/script_run.h"
#include "settings/options.h"
#include "terminal/start_up.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

class NoonClock : public WallClock {
public:
    TimeOfDay time_of_day() override { return {12, 0, 0, 0}; }
};

// Each step taken goes in the journal; the test says which ones fail.
class FakeSteps : public ProgramSteps {
public:
    std::vector<std::string> journal;
    std::string said;
    int refuses = kGoOn;
    bool file_opens = true;
    bool log_opens = true;
    bool port_opens = true;
    UploadOutcome upload_ends = UploadOutcome::kAccepted;
    std::string typed;             // the keyboard's keys, once the port is open
    int64_t reset_at = -1;
    int64_t upload_at = -1;
    int64_t plugged_at = 0;        // --wait: when the port is there
    std::vector<int64_t> looks;    // when it was looked for

    fake::Timeline time;
    fake::Port port{time, "/dev/ttyUSB0"};
    fake::Console console{true};
    fake::Waiter waiter{time, port, console};

    const char* name() const override { return "quorvel"; }
    void say(const std::string& line) override { said += line; }
    int refusal(const Settings&, bool) override { return note("refusal", refuses); }
    void greet(const Settings&) override { note("greet"); }
    const char* nothing_to_upload() const override { return "no file\n"; }
    std::FILE* open_upload_only_file(const char*) override
    {
        note("upload-only file");
        return file_opens ? std::tmpfile() : nullptr;
    }
    TerminalSession& make_session(const Settings&, std::vector<ScriptStep>* script) override
    {
        note("session");
        parts_ = std::make_unique<ConsoleOrScript>(console, waiter, time, script, "quorvel");
        session_ = std::make_unique<TerminalSession>(port, parts_->console(), time, parts_->waiter(), quorvel_rules());
        parts_->drive(*session_);
        return *session_;
    }
    bool open_log(const Settings&, SessionLog&) override { return note("log", log_opens); }
    bool prepare_session(const Settings&, bool) override { return note("prepare", true); }
    std::string log_failed(int) override { return "log failed\n"; }
    WallClock& wall_clock() override { return wall_clock_; }
    bool port_present(const Settings&) override
    {
        looks.push_back(time.now());
        return time.now() >= plugged_at;
    }
    void keys_before_port(const Settings&) override { note("keys"); }
    ToolRunner& tool_runner() override { return no_tools_; }
    const DecodeWords& decode_words() const override { return kEnglishDecodeWords; }
    bool open_port(const Settings&, bool) override { return note("port", port_opens); }
    void port_opened(const Settings&, bool) override
    {
        note("opened");
        console.types(typed);
    }
    void reset(const Settings&, bool) override
    {
        note("reset");
        reset_at = time.now();
    }
    UploadOutcome upload(const Settings&, std::FILE* file) override
    {
        note(file != nullptr ? "upload of the file opened" : "upload");
        if (file != nullptr) {
            std::fclose(file);
        }
        upload_at = time.now();
        return upload_ends;
    }
    void leave(bool) override { note("leave"); }

private:
    template <typename T>
    T note(const char* step, T result)
    {
        journal.push_back(step);
        return result;
    }
    void note(const char* step) { journal.push_back(step); }

    NoonClock wall_clock_;
    // No test here names an ELF.
    struct NoTools : ToolRunner {
        bool run(const std::string&, const std::vector<std::string>&, std::string&, std::string& why) override
        {
            why = "no tools here";
            return false;
        }
    } no_tools_;
    std::unique_ptr<ConsoleOrScript> parts_;
    std::unique_ptr<TerminalSession> session_;
};

Settings settings_for(std::vector<const char*> arguments)
{
    return read_arguments(quorvel_program(), static_cast<int>(arguments.size()), arguments.data());
}

using Journal = std::vector<std::string>;

const Journal kToThePort{"refusal", "greet", "session", "log", "prepare", "port"};

Journal then(Journal journal, const Journal& more)
{
    journal.insert(journal.end(), more.begin(), more.end());
    return journal;
}

TEST(StartUp, EachRunTakesItsStepsInOneOrderAndEndsWithItsStatus)
{
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        void (*arrange)(FakeSteps&);
        int status;
        Journal journal;
        std::string said;
        std::string sent;  // what the board received
    };
    const auto none = [](FakeSteps&) {};
    const Case cases[] = {
        {"a refusal opens nothing", {}, [](FakeSteps& s) { s.refuses = 255; }, 255, {"refusal"}, "", ""},
        {"-u without a file says so before anything opens", {"-u"}, none, 2, {"refusal", "greet"}, "no file\n", ""},
        {"a script's error ends it before anything opens", {"--expect"}, none, 6, {"refusal", "greet"},
         "quorvel: --expect needs a value\n", ""},
        {"-u whose file can't be read touches no board", {"-u", "app.hex"},
         [](FakeSteps& s) { s.file_opens = false; }, 2, {"refusal", "greet", "upload-only file"}, "", ""},
        {"a log that can't be opened is found before the port", {"log=x.log"},
         [](FakeSteps& s) { s.log_opens = false; }, 1, {"refusal", "greet", "session", "log"}, "", ""},
        {"a port that can't be opened: no reset", {}, [](FakeSteps& s) { s.port_opens = false; }, 1, kToThePort, "",
         ""},
        {"the keyboard's run: the reset, the loop until Ctrl-X, 0", {}, [](FakeSteps& s) { s.typed = "a\x18"; }, 0,
         then(kToThePort, {"opened", "reset", "leave"}), "", "a\x18"},
        {"attaching leaves the board as it runs", {"-a"}, [](FakeSteps& s) { s.typed = "\x18"; }, 0,
         then(kToThePort, {"opened", "leave"}), "", "\x18"},
        {"the upload, then the keyboard", {"app.hex"}, [](FakeSteps& s) { s.typed = "\x18"; }, 0,
         then(kToThePort, {"opened", "reset", "upload", "leave"}), "", "\x18"},
        {"-u: the file opened first is uploaded, its status the run's, no loop", {"-u", "app.hex"},
         [](FakeSteps& s) { s.upload_ends = UploadOutcome::kRefusedLines; }, 4,
         {"refusal", "greet", "upload-only file", "session", "log", "prepare", "port", "opened", "reset",
          "upload of the file opened", "leave"},
         "", ""},
        // Without a keyboard the file is opened first, as with -u.
        {"a script runs after the upload and ends with 0", {"app.hex", "--send", "hi"}, none, 0,
         {"refusal", "greet", "upload-only file", "session", "log", "prepare", "port", "opened", "reset",
          "upload of the file opened", "leave"},
         "", "hi"},
        {"a script's file that can't be read touches no board", {"app.hex", "--send", "hi"},
         [](FakeSteps& s) { s.file_opens = false; }, 2, {"refusal", "greet", "upload-only file"}, "", ""},
        {"a script is not run on a board that did not take its firmware", {"app.hex", "--send", "hi"},
         [](FakeSteps& s) { s.upload_ends = UploadOutcome::kNoAnswer; }, 3,
         {"refusal", "greet", "upload-only file", "session", "log", "prepare", "port", "opened", "reset",
          "upload of the file opened", "leave"},
         "", ""},
        {"a line gone for good ends the run with 1", {},
         [](FakeSteps& s) {
             s.port.comes_back_ever = false;
             s.time.at(2000, [&s] { s.port.goes_away(); });
         },
         1, then(kToThePort, {"opened", "reset", "leave"}), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSteps steps;
        c.arrange(steps);
        EXPECT_EQ(c.status, run_program(steps, settings_for(c.arguments)));
        EXPECT_EQ(c.journal, steps.journal);
        EXPECT_EQ(c.said, steps.said);
        EXPECT_EQ(c.sent, steps.port.received);
    }
}

// --wait: a port not there yet is looked for every 500 ms with the keyboard
// live; the quit key gives up before anything is opened.
TEST(StartUp, APortNotThereIsWaitedForWhenAsked)
{
    const std::string waiting = "quorvel: \"/dev/ttyUSB0\" is not there; waiting for it (Ctrl-X quits)\n";
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        int64_t plugged_at;
        std::string typed_while_waiting;
        int status;
        Journal journal;
        std::string said;
        std::vector<int64_t> looks;
    };
    const Case cases[] = {
        {"plugged in late: then the run goes on", {"--wait", "-a"}, 1200, "lost", 0,
         {"refusal", "greet", "session", "log", "prepare", "keys", "port", "opened", "leave"}, waiting,
         {0, 500, 1000, 1500}},
        {"there at once: nothing said", {"--wait", "-a"}, 0, "", 0,
         then(kToThePort, {"opened", "leave"}), "", {0}},
        {"the quit key gives up", {"--wait"}, 5000, "\x18", 0,
         {"refusal", "greet", "session", "log", "prepare", "keys"}, waiting, {0}},
        {"the command key's q, named so", {"--wait", "--command-key", "C-t"}, 5000, "\x14q", 0,
         {"refusal", "greet", "session", "log", "prepare", "keys"},
         "quorvel: \"/dev/ttyUSB0\" is not there; waiting for it (C-t q quits)\n", {0}},
        {"without --wait it is not looked for", {"-a"}, 5000, "", 1, kToThePort, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSteps steps;
        steps.plugged_at = c.plugged_at;
        steps.port_opens = c.status == 0;  // without --wait the missing port fails to open
        steps.typed = c.status == 0 && c.plugged_at < 5000 ? "\x18" : "";
        if (!c.typed_while_waiting.empty()) {
            steps.time.at(300, [&steps, &c] { steps.console.types(c.typed_while_waiting); });
        }
        EXPECT_EQ(c.status, run_program(steps, settings_for(c.arguments)));
        EXPECT_EQ(c.journal, steps.journal);
        EXPECT_EQ(c.said, steps.said);
        EXPECT_EQ(c.looks, steps.looks);
        EXPECT_EQ(c.plugged_at < 5000 ? "\x18" : "", steps.port.received) << "keys typed while waiting went nowhere";
    }
}

// The board is given its start before the pulse and after it, before the upload.
TEST(StartUp, TheResetAndTheUploadWaitForTheBoardToSettle)
{
    FakeSteps steps;
    steps.typed = "\x18";
    EXPECT_EQ(0, run_program(steps, settings_for({"app.hex"})));
    EXPECT_EQ(kBoardSettleMilliseconds, steps.reset_at);
    EXPECT_EQ(2 * kBoardSettleMilliseconds, steps.upload_at);
}

}  // namespace
