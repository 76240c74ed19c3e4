#include "quorvane_rules.h"

#include <cstdio>

namespace {

constexpr size_t kPieceSize = 255;
// Answers within 20 ms of the last shown go out together: under Wine each
// console write is a round trip to another process, dearer than a line's
// whole exchange with the board. A slower board sees each at once.
constexpr int kShowAnswersEveryMilliseconds = 20;

std::FILE* open_hex_file(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::perror(path);
    }
    return file;
}

// The line is the first byte's to judge: "." asks for the next piece,
// anything else ends the upload, a record that isn't one is never sent.
// Only a board that says nothing is told of, when the upload ends.
const TerminalRules kQuorvaneRules = {
    {"Placa reiniciada\n", "quorvane: reset falhou: %s n\xE3o levanta DTR\n", "quorvane: %s sumiu; procurando (Ctrl-X sai)\n",
     "quorvane: %s voltou\n"},
    {"quorvane: ", true, "ligado", "desligado", "eco %s", "hora %s", "hexa %s", "log %s",
     "sem log: d\xEA um com log=FILE", "break enviado", "break falhou: %s n\xE3o envia break", "velocidade: ",
     "a linha usa %s baud", "\"%s\": velocidade que a porta n\xE3o aceita; fica a que estava",
     "Nome do arquivo hex: ", "comando desconhecido: %s ? lista os comandos", "%s bytes da placa, %s para ela, em %s"},
    "",                                     // a COM port always may come back
    true,                                   // Ctrl-U asks for a file
    "Envia arquivo hex.\nNome do arquivo=",  // with this prompt
    false,                                  // keys read together go out together; the last one acts
    {kPieceSize, true, false, false},
    {": vazio, nada enviado", "linha respondida", "linhas respondidas",
     {nullptr, nullptr, "N\xE3o responde...", nullptr, nullptr},
     "quorvane: a linha %u n\xE3o \xE9 registro (n\xE3o come\xE7" "a com \":\"): "
     "o resto do arquivo n\xE3o foi enviado"},
    1,                                      // an answer is one byte
    false,                                  // no file service
    true,                                   // answers straight to the console
    kShowAnswersEveryMilliseconds,
    open_hex_file,
};

}  // namespace

const TerminalRules& quorvane_rules()
{
    return kQuorvaneRules;
}
