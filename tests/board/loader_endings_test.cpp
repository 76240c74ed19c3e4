// The kit's loader: every way an upload ends is told apart (and the loop
// helper always ends), every line that isn't taken says why, and a firmware
// built with another data room than the kit is caught, not overrun.

#include "intel_hex.h"
#include "kit_link.h"
#include "qv_loader.h"
#include "small_loader.h"

#include <gtest/gtest.h>
#include <numeric>
#include <string>

using kit::MemoryStore;
using kit::ScriptedLink;

namespace {

const std::string kRecord = ":10000000A54DCA182530BB1D6D132CDED6237B2EC3\n";
const std::string kEnd = ":00000001FF\n";
// Split into three literals because a hex escape takes every hex digit that follows: the 'A' and
// the 'c' would otherwise become part of the numbers before them. The 7 is the length of the name.
const std::string kRequest = "\xe0"
                             "A\x07"
                             "cfg.txt";

constexpr uint16_t kGap = 200;
// Both this and kIdle are whole multiples of kGap, 15 and 30 waits, since the test counts the
// silence in waits of kGap.
constexpr uint16_t kFirst = 3000;
constexpr uint16_t kIdle = 6000;

}  // namespace

TEST(LoaderRun, EndsOnEveryWayAnUploadEnds)
{
    struct Case {
        const char* name;
        std::string host;       // what the host sends, then silence
        int result;
        std::string answers;
        size_t left;            // bytes the loop must leave for the firmware
    };
    const Case cases[] = {
        {"the end-of-file record", kRecord + kEnd, QV_UPLOAD_ENDED, "..", 0},
        {"a file request right after the end record", kRecord + kEnd + kRequest, QV_UPLOAD_ENDED, "..",
         kRequest.size()},
        {"no end-of-file record", kRecord + kRecord, QV_UPLOAD_STOPPED, "..", 0},
        {"the last line without its ending", kRecord + ":00000001FF", QV_UPLOAD_ENDED, "..", 0},
        {"a host that gave up after a bad line", kRecord + ":0000\n", QV_UPLOAD_STOPPED, ".E", 0},
        {"no upload at all", "", QV_UPLOAD_NONE, "", 0},
    };
    // Each case gets its own line, store and loader. When the script runs out, every further
    // receive reports silence at once, so the loop's waits are counted and not sat through.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink line;
        MemoryStore memory;
        qv_loader loader;
        qv_loader_init(&loader, line.link(), MemoryStore::store, &memory);
        line.script(c.host);
        EXPECT_EQ(c.result, qv_loader_run(&loader, kGap, kFirst, kIdle));
        EXPECT_EQ(c.answers, line.take_sent());
        // After the end record the loop must not read even one byte more: the file request behind
        // it belongs to the firmware.
        EXPECT_EQ(c.left, line.unread());
        const auto& waits = line.waits();
        for (uint16_t wait : waits) {
            EXPECT_EQ(kGap, wait);
        }
        // The silence it waited out before giving up, in the waits it made.
        const size_t silent_waits = waits.size() - (c.host.size() - c.left);
        // Every byte taken used up one wait, so what remains was silence: 3000 / 200 = 15 waits
        // when nothing came, 6000 / 200 = 30 after the last byte of an upload without an end.
        // Cases that reach the end record aren't checked here.
        if (c.result == QV_UPLOAD_NONE) {
            EXPECT_EQ(kFirst / kGap, silent_waits);
        } else if (c.result == QV_UPLOAD_STOPPED) {
            EXPECT_EQ(kIdle / kGap, silent_waits);
        }
    }
}

TEST(LoaderResults, EachLineNotTakenSaysWhy)
{
    struct Case {
        const char* name;
        std::string line;
        int result;
        char answer;
    };
    // Each bad line has a single fault. Where the count was raised from 10 to 11, the checksum was
    // lowered from C3 to C2, so the sum still holds and only the count can be the reason.
    const Case cases[] = {
        {"a data record", kRecord, QV_LOADER_RECORD, '.'},
        {"a comment", "; built today\n", QV_LOADER_NOT_RECORD, 'E'},
        {"a blank line", "\n", QV_LOADER_NOT_RECORD, 'E'},
        {"a blank line with CR", "\r\n", QV_LOADER_NOT_RECORD, 'E'},
        {"a bad checksum", ":10000000A54DCA182530BB1D6D132CDED6237B2EC4\n", QV_LOADER_BAD_RECORD, 'E'},
        {"a count that doesn't match", ":11000000A54DCA182530BB1D6D132CDED6237B2EC2\n", QV_LOADER_BAD_RECORD, 'E'},
        {"a record the store refuses", ":01800000AAD5\n", QV_LOADER_REFUSED, 'E'},
        {"the end record", kEnd, QV_LOADER_END, '.'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink line;
        MemoryStore memory;
        // Just low enough to refuse the one-byte record at 0x8000, while the 16 bytes at address 0
        // still go in.
        memory.refuse_from = 0x8000;
        qv_loader loader;
        qv_loader_init(&loader, line.link(), MemoryStore::store, &memory);
        int result = QV_LOADER_BUSY;
        for (char byte : c.line) {
            // Only the result of the last byte, the line feed, is kept, as that is where a line is
            // judged.
            result = qv_loader_take(&loader, static_cast<uint8_t>(byte));
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(std::string(1, c.answer), line.take_sent());
    }
}

TEST(LoaderBuild, AStructBuiltWithLessDataRoomIsCaughtNotOverrun)
{
    ScriptedLink line;
    MemoryStore memory;
    EXPECT_EQ(QV_LOADER_MISBUILT, small_loader_init(line.link(), MemoryStore::store, &memory));
    const std::string record =
        bench::make_hex_record(bench::kHexData, 0x0100, std::vector<uint8_t>(64, 0x5A));
    int result = QV_LOADER_BUSY;
    // Feeds the record although the init has failed, as a firmware that ignores its result would;
    // the loader must still refuse and write nothing beyond the smaller struct.
    for (char byte : record) {
        result = small_loader_take(static_cast<uint8_t>(byte));
    }
    EXPECT_EQ(QV_LOADER_MISBUILT, result);
    EXPECT_TRUE(small_loader_untouched_after());
    EXPECT_EQ(0u, memory.calls);

    qv_loader loader;
    EXPECT_EQ(QV_LOADER_BUSY, qv_loader_init(&loader, line.link(), MemoryStore::store, &memory))
        << "built alike, it is ready";
}
