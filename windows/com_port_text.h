#pragma once
// The COM ports as --list prints them (no system header: tested on any
// machine): each present port by its name and, where Windows has one, the
// name of its adapter.

#include <string>
#include <vector>

struct ComPort {
    std::string name;      // "COM5"
    std::string friendly;  // Windows' name for the device: "USB Serial Port (COM5)"; may be empty
};

// "Portas COM:" and a port a line ("  COM5 (USB Serial Port)"), in counting
// order, each once; "Nenhuma porta COM encontrada" when there is none.
std::string com_port_list_text(std::vector<ComPort> ports);
