#pragma once
// A qv_link for tests that drive the kit in-process: what the kit receives
// comes from a script of bytes (the script running out is a stall), what it
// sends is kept. And a store that keeps loaded bytes in a map.

#include "qv_board.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace kit {

class ScriptedLink {
public:
    ScriptedLink()
    {
        link_.send = [](void* context, uint8_t byte) { static_cast<ScriptedLink*>(context)->sent_.push_back(static_cast<char>(byte)); };
        link_.receive = [](void* context, uint16_t timeout_ms) {
            auto* self = static_cast<ScriptedLink*>(context);
            self->waits_.push_back(timeout_ms);
            if (self->script_.empty()) {
                return QV_NO_BYTE;
            }
            const int byte = static_cast<uint8_t>(self->script_.front());
            self->script_.pop_front();
            return byte;
        };
        link_.context = this;
    }
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    const qv_link* link() const { return &link_; }
    void script(const std::string& bytes) { script_.insert(script_.end(), bytes.begin(), bytes.end()); }
    size_t unread() const { return script_.size(); }
    // What the kit sent since the last call.
    std::string take_sent()
    {
        std::string sent;
        sent.swap(sent_);
        return sent;
    }
    const std::deque<uint16_t>& waits() const { return waits_; }

private:
    qv_link link_{};
    std::deque<char> script_;
    std::string sent_;
    std::deque<uint16_t> waits_;
};

// Loaded bytes by address; refuses anything at or above `refuse_from`.
struct MemoryStore {
    std::map<uint32_t, uint8_t> image;
    unsigned calls = 0;
    uint32_t refuse_from = 0xFFFFFFFFu;

    static int store(void* context, uint32_t address, const uint8_t* bytes, uint16_t count)
    {
        auto* self = static_cast<MemoryStore*>(context);
        ++self->calls;
        if (static_cast<uint64_t>(address) + count > self->refuse_from) {
            return 1;
        }
        for (uint16_t i = 0; i < count; ++i) {
            self->image[address + i] = bytes[i];
        }
        return 0;
    }
};

}  // namespace kit
