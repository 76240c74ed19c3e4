#pragma once
// A character's parity bit, as the settings name it and a port sets it.

enum class Parity { none, even, odd };
