#include "loaders/bootloader.h"

#include <cstdio>

namespace {

// A terminal's progress line is redrawn at most this often.
constexpr int64_t kProgressEveryMilliseconds = 100;

std::string hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string address_text(uint32_t address) { return hex(address, address > 0xFFFF ? 5 : 4); }

class Progress {
public:
    Progress(const char* phase, size_t total, LoaderLink& link, LoaderReport& report, const LoaderWords& words)
        : phase_(phase), total_(total), link_(link), report_(report), words_(words), started_(link.clock().now())
    {
    }

    void advance(size_t bytes)
    {
        done_ += bytes;
        const int64_t now = link_.clock().now();
        if (done_ >= total_ || now - shown_at_ >= kProgressEveryMilliseconds) {
            shown_at_ = now;
            report_.progress(line(now), done_ >= total_);
        }
    }

private:
    std::string line(int64_t now) const
    {
        const int64_t elapsed = now - started_;
        const uint64_t rate = elapsed > 0 ? done_ * 1000 / static_cast<uint64_t>(elapsed) : 0;
        const size_t percent = total_ == 0 ? 100 : done_ * 100 / total_;
        return filled_in(words_.progress, {phase_, std::to_string(done_), std::to_string(total_),
                                           std::to_string(percent), std::to_string(rate)});
    }

    const char* phase_;
    size_t total_;
    LoaderLink& link_;
    LoaderReport& report_;
    const LoaderWords& words_;
    int64_t started_;
    int64_t shown_at_ = -kProgressEveryMilliseconds;
    size_t done_ = 0;
};

UploadOutcome failed(LoaderStatus status, uint32_t address, LoaderReport& report, const LoaderWords& words)
{
    if (status == LoaderStatus::refused) {
        report.say(filled_in(words.refused, {address_text(address)}));
        return UploadOutcome::kRefusedLines;
    }
    report.say(filled_in(words.no_answer, {address_text(address)}));
    return UploadOutcome::kNoAnswer;
}

// The chip the bootloader named, held to the one asked for.
UploadOutcome check_chip(const std::string& id, const Chip* found, const LoaderJob& job, LoaderReport& report,
                         const LoaderWords& words)
{
    if (job.asked != nullptr && found != job.asked) {
        report.say(filled_in(words.wrong_chip, {found != nullptr ? found->name : "?", id, job.asked->name}));
        return UploadOutcome::kWrongChip;
    }
    if (found == nullptr) {
        report.say(filled_in(words.unknown_chip, {id, chip_names()}));
        return UploadOutcome::kWrongChip;
    }
    return UploadOutcome::kAccepted;
}

// The image held to the chip's flash and its bootloader, before anything is written.
UploadOutcome check_fit(const FlashImage& image, const Chip& chip, const LoaderJob& job, LoaderReport& report,
                        const LoaderWords& words)
{
    const uint64_t flash_end = static_cast<uint64_t>(chip.flash_base) + chip.flash_bytes;
    const uint64_t boot_bytes = job.boot_bytes >= 0 ? static_cast<uint64_t>(job.boot_bytes) : chip.boot_bytes;
    if (image.first_address() < chip.flash_base) {
        report.say(filled_in(words.below_flash, {address_text(image.first_address()), chip.name,
                                                 address_text(chip.flash_base)}));
        return UploadOutcome::kImageRefused;
    }
    if (image.end_address() > flash_end) {
        report.say(filled_in(words.past_flash, {address_text(image.end_address()), chip.name,
                                                address_text(static_cast<uint32_t>(flash_end))}));
        return UploadOutcome::kImageRefused;
    }
    if (boot_bytes > 0 && image.end_address() > flash_end - boot_bytes) {
        report.say(filled_in(words.over_boot, {address_text(image.end_address()),
                                               address_text(static_cast<uint32_t>(flash_end - boot_bytes)),
                                               std::to_string(boot_bytes)}));
        return UploadOutcome::kImageRefused;
    }
    return UploadOutcome::kAccepted;
}

size_t total_bytes(const std::vector<FlashImage::Block>& blocks)
{
    size_t total = 0;
    for (const FlashImage::Block& block : blocks) {
        total += block.bytes.size();
    }
    return total;
}

UploadOutcome write_all(Bootloader& bootloader, const Chip& chip, const std::vector<FlashImage::Block>& blocks,
                        LoaderLink& link, LoaderReport& report, const LoaderWords& words)
{
    Progress progress(words.writing, total_bytes(blocks), link, report, words);
    for (const FlashImage::Block& block : blocks) {
        const LoaderStatus status = bootloader.write_block(chip, block);
        if (status != LoaderStatus::ok) {
            return failed(status, block.address, report, words);
        }
        progress.advance(block.bytes.size());
    }
    return UploadOutcome::kAccepted;
}

// Blocks that follow each other, joined into reads of up to `most` bytes.
std::vector<FlashImage::Block> reads_of(const std::vector<FlashImage::Block>& blocks, size_t most)
{
    std::vector<FlashImage::Block> reads;
    for (const FlashImage::Block& block : blocks) {
        const bool follows = !reads.empty() &&
                             reads.back().address + reads.back().bytes.size() == block.address &&
                             reads.back().bytes.size() + block.bytes.size() <= most;
        if (follows) {
            reads.back().bytes.insert(reads.back().bytes.end(), block.bytes.begin(), block.bytes.end());
        } else {
            reads.push_back(block);
        }
    }
    return reads;
}

// Every byte written read back; the first that differs is named.
UploadOutcome verify_all(Bootloader& bootloader, const Chip& chip, const std::vector<FlashImage::Block>& written,
                         LoaderLink& link, LoaderReport& report, const LoaderWords& words)
{
    const std::vector<FlashImage::Block> blocks = reads_of(written, bootloader.read_bytes_most(chip));
    Progress progress(words.verifying, total_bytes(blocks), link, report, words);
    std::vector<uint8_t> read;
    for (const FlashImage::Block& block : blocks) {
        const LoaderStatus status = bootloader.read_block(chip, block.address, block.bytes.size(), read);
        if (status != LoaderStatus::ok) {
            return failed(status, block.address, report, words);
        }
        for (size_t i = 0; i < block.bytes.size(); ++i) {
            if (read[i] != block.bytes[i]) {
                report.say(filled_in(words.mismatch, {address_text(block.address + static_cast<uint32_t>(i)),
                                                      hex(block.bytes[i], 2), hex(read[i], 2)}));
                return UploadOutcome::kVerifyMismatch;
            }
        }
        progress.advance(block.bytes.size());
    }
    return UploadOutcome::kAccepted;
}

}  // namespace

std::string filled_in(const char* text, const std::vector<std::string>& values)
{
    std::string out;
    size_t next = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (at[0] == '%' && at[1] == 's' && next < values.size()) {
            out += values[next++];
            ++at;
        } else if (at[0] == '%' && at[1] == '%') {
            out += '%';
            ++at;
        } else {
            out += *at;
        }
    }
    return out;
}

UploadOutcome flash_image(Bootloader& bootloader, const FlashImage& image, const LoaderJob& job, LoaderLink& link,
                          LoaderReport& report, const LoaderWords& words)
{
    const int64_t started = link.clock().now();
    report.say(filled_in(words.bootloader, {job.loader_name, std::to_string(job.rate)}));
    if (bootloader.sync() != LoaderStatus::ok) {
        report.say(filled_in(words.no_sync, {std::to_string(bootloader.sync_tries()),
                                             std::to_string(link.clock().now() - started)}));
        return UploadOutcome::kNoSync;
    }
    std::string id;
    const Chip* chip = nullptr;
    if (const LoaderStatus status = bootloader.identify(id, chip); status != LoaderStatus::ok) {
        return failed(status, 0, report, words);
    }
    UploadOutcome outcome = check_chip(id, chip, job, report, words);
    if (outcome != UploadOutcome::kAccepted) {
        return outcome;
    }
    report.say(filled_in(words.chip, {chip->name, id, std::to_string(image.size()), address_text(image.first_address()),
                                      address_text(image.end_address() - 1)}));
    outcome = check_fit(image, *chip, job, report, words);
    if (outcome != UploadOutcome::kAccepted) {
        return outcome;
    }
    const std::vector<FlashImage::Block> blocks = image.blocks(chip->flash_base, bootloader.block_bytes(*chip));
    if (const LoaderStatus status = bootloader.prepare(*chip, blocks); status != LoaderStatus::ok) {
        return failed(status, blocks.front().address, report, words);
    }
    outcome = write_all(bootloader, *chip, blocks, link, report, words);
    if (outcome == UploadOutcome::kAccepted) {
        outcome = verify_all(bootloader, *chip, blocks, link, report, words);
    }
    // Left either way, so that a board whose flash failed is not held in its bootloader.
    const LoaderStatus left = bootloader.finish(*chip);
    if (outcome != UploadOutcome::kAccepted) {
        return outcome;
    }
    if (left != LoaderStatus::ok) {
        return failed(left, image.first_address(), report, words);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(link.clock().now() - started) / 1000.0);
    report.say(filled_in(words.done, {std::to_string(total_bytes(blocks)), seconds}));
    return UploadOutcome::kAccepted;
}
