// libFuzzer target for the upload plan: any bytes as a HEX file, cut into
// pieces under either program's rules and answered as the input says. The
// first byte chooses the rules (bit 0: quorvane's) and the answers (bit 1:
// the file's own bytes in turn, else "."); the rest, NULs too, is the file.
// It checks that what is sent is the file as it is, from its start, in
// pieces no longer than the rules' size.

#include "loaders/upload_plan.h"
#include "quorvel_rules.h"
#include "../../windows/quorvane_rules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool holds)
{
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const UploadRules& rules = (data[0] & 1) != 0 ? quorvane_rules().upload : quorvel_rules().upload;
    const bool answers_vary = (data[0] & 2) != 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    std::FILE* stream = fmemopen(file.empty() ? nullptr : &file[0], file.size(), "rb");
    if (stream == nullptr) {
        stream = std::tmpfile();  // fmemopen takes no empty buffer everywhere
    }
    require(stream != nullptr);
    std::string sent;
    {
        UploadPlan plan(stream, rules);
        size_t answer = 0;
        while (plan.next_piece()) {
            const HexPiece& piece = plan.piece();
            require(!piece.bytes.empty() && piece.bytes.size() <= rules.piece_size);
            sent += piece.bytes;
            require(file.compare(0, sent.size(), sent) == 0);
            const unsigned char first =
                answers_vary ? static_cast<unsigned char>(file[answer++ % file.size()]) : '.';
            if (plan.answered(first) != UploadPlan::Step::kGoOn) {
                break;
            }
        }
        require(plan.file_was_empty() == file.empty());
        plan.refused_lines_text();
    }
    std::fclose(stream);
    return 0;
}
