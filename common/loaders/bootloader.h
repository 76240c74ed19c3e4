#pragma once
// A stock bootloader's protocol, and the one run every loader shares: the
// bootloader's attention, the chip it names checked against the one asked for
// and against the image (which must fit under the bootloader), the blocks
// written, every byte read back and compared, and the bootloader left so that
// the application starts. Nothing is written before all of that is known.

#include "loaders/chips.h"
#include "loaders/flash_image.h"
#include "loaders/loader_link.h"
#include "loaders/upload_outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class LoaderStatus { ok, no_sync, no_answer, refused };

class Bootloader {
public:
    virtual ~Bootloader() = default;
    // Tries for the bootloader's attention until it answers or the tries run out.
    virtual LoaderStatus sync() = 0;
    virtual int sync_tries() const = 0;
    // The chip as the bootloader names it: `id` always ("1e 95 0f",
    // "0x410"), `chip` when the table knows it.
    virtual LoaderStatus identify(std::string& id, const Chip*& chip) = 0;
    // What one write carries (a page, a block), and what one read may.
    virtual size_t block_bytes(const Chip& chip) const = 0;
    virtual size_t read_bytes_most(const Chip& chip) const { return block_bytes(chip); }
    // Before the first write (programming mode, the erase of the pages the
    // blocks cover).
    virtual LoaderStatus prepare(const Chip& chip, const std::vector<FlashImage::Block>& blocks) = 0;
    virtual LoaderStatus write_block(const Chip& chip, const FlashImage::Block& block) = 0;
    virtual LoaderStatus read_block(const Chip& chip, uint32_t address, size_t count, std::vector<uint8_t>& into) = 0;
    // Leaves the bootloader: the application starts.
    virtual LoaderStatus finish(const Chip& chip) = 0;
};

// What a program says while it flashes, in its language and encoding; each
// "%s" is filled in order.
struct LoaderWords {
    const char* bootloader;     // "%s: %s baud, waiting for the bootloader" (loader, rate)
    const char* chip;           // "%s (%s): the image's %s bytes, 0x%s to 0x%s" (name, id, size, from, to)
    const char* writing;        // "writing"
    const char* verifying;      // "verifying"
    const char* progress;       // "%s %s/%s bytes %s%% %s B/s"
    const char* done;           // "OK: %s bytes written and verified in %s s"
    const char* no_sync;        // "%s" tries, "%s" ms
    const char* no_answer;      // "%s" address
    const char* refused;        // "%s" address
    const char* wrong_chip;     // board's name, its id, the name asked
    const char* unknown_chip;   // its id, the names known
    const char* mismatch;       // address, written, read
    const char* past_flash;     // image's end, chip, flash's end
    const char* over_boot;      // image's end, bootloader's start, its size
    const char* below_flash;    // image's start, chip, flash's start
};

// What the user asked beyond the image.
struct LoaderJob {
    const char* loader_name;
    int rate = 0;                 // for the words only
    const Chip* asked = nullptr;  // --mcu
    long boot_bytes = -1;         // --boot-size; -1: the chip's
};

// Each "%s" of `text` in turn replaced by the next of `values`, "%%" by "%".
std::string filled_in(const char* text, const std::vector<std::string>& values);

// The run every loader shares, on a bootloader already entered. Says each
// step through `report`; the outcome is the exit status.
UploadOutcome flash_image(Bootloader& bootloader, const FlashImage& image, const LoaderJob& job, LoaderLink& link,
                          LoaderReport& report, const LoaderWords& words);
