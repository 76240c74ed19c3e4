#pragma once
// The bench reads the modem recorder's file with the reader the simulated
// boards use.

#include "modem_changes.h"

namespace bench {

using ptyboard::events_for;
using ptyboard::modem_recorder_library;
using ptyboard::ModemEvent;
using ptyboard::read_modem_record;

}  // namespace bench
