#include "vt_output.h"

const char* const kVtOutputUnavailable =
    "quorvane: este console n\xE3o interpreta sequ\xEAncias VT: cores e movimentos do cursor da placa "
    "aparecem como texto\n";

VtOutput VtOutputMode::turn_on()
{
    uint32_t mode = 0;
    if (!calls_.get_mode(mode)) {
        return VtOutput::kNotAConsole;
    }
    if ((mode & kProcessing) != 0) {
        return VtOutput::kAlreadyOn;
    }
    if (!calls_.set_mode(mode | kProcessing)) {
        return VtOutput::kUnavailable;
    }
    saved_ = mode;
    changed_ = true;
    return VtOutput::kTurnedOn;
}

void VtOutputMode::restore()
{
    if (changed_) {
        calls_.set_mode(saved_);
        changed_ = false;
    }
}
