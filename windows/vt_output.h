#pragma once
// The console's virtual-terminal processing, so that a Linux board's colours
// and cursor moves work on the Windows console (10 and later) rather than
// show as text; put back as it was at the end. The console is reached
// through two calls handed in (no system header: tested on any machine).

#include <cstdint>

class OutputModeCalls {
public:
    virtual ~OutputModeCalls() = default;
    // The output's console mode; false when the output is no console.
    virtual bool get_mode(uint32_t& mode) = 0;
    // False when the console refuses the mode (older than Windows 10).
    virtual bool set_mode(uint32_t mode) = 0;
};

enum class VtOutput { kNotAConsole, kAlreadyOn, kTurnedOn, kUnavailable };

class VtOutputMode {
public:
    static constexpr uint32_t kProcessing = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING

    explicit VtOutputMode(OutputModeCalls& calls) : calls_(calls) {}
    VtOutputMode(const VtOutputMode&) = delete;
    VtOutputMode& operator=(const VtOutputMode&) = delete;
    // Turns the processing on where the console has it.
    VtOutput turn_on();
    // The mode found before turn_on, when turn_on changed it.
    void restore();

private:
    OutputModeCalls& calls_;
    uint32_t saved_ = 0;
    bool changed_ = false;
};

// Said once, on standard error, when the processing can't be turned on.
extern const char* const kVtOutputUnavailable;
