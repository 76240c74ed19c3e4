#include "terminal/terminal_actions.h"

KeyAction key_action(int key, bool asks_for_uploads)
{
    switch (key) {
    case kCtrlX:
        return KeyAction::kLeave;
    case kCtrlR:
        return KeyAction::kResetBoard;
    case kCtrlU:
        return asks_for_uploads ? KeyAction::kAskForUpload : KeyAction::kNone;
    default:
        return KeyAction::kNone;
    }
}

std::string with_name(const char* words, const std::string& name)
{
    std::string text = words;
    const std::string mark = "%s";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size())) {
        text.replace(at, mark.size(), name);
    }
    return text;
}

std::string filled(const char* words, const std::vector<std::string>& values)
{
    std::string text = words;
    size_t at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

std::string LineWatch::lost(const std::string& name, int64_t now)
{
    next_look_ = now + kLookEveryMilliseconds;
    return with_name(words_.line_gone, name);
}

std::string LineWatch::looked(const std::string& name, bool found, int64_t now)
{
    if (!found) {
        next_look_ = now + kLookEveryMilliseconds;
        return "";
    }
    return with_name(words_.line_back, name);
}
