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
    .words = {
        .board_reset = "Placa reiniciada\n",
        .reset_failed = "quorvane: reset falhou: %s n\xE3o levanta DTR\n",
        .line_gone = "quorvane: %s sumiu; procurando (Ctrl-X sai)\n",
        .line_back = "quorvane: %s voltou\n",
        .waiting = "quorvane: %s n\xE3o est\xE1 a\xED; esperando (Ctrl-X sai)\n",
    },
    .commands = {
        .prefix = "quorvane: ",
        .portuguese = true,
        .on = "ligado",
        .off = "desligado",
        .echo = "eco %s",
        .timestamps = "hora %s",
        .hex = "hexa %s",
        .log = "log %s",
        .no_log = "sem log: d\xEA um com log=FILE",
        .break_sent = "break enviado",
        .break_failed = "break falhou: %s n\xE3o envia break",
        .rate_prompt = "velocidade: ",
        .rate_set = "a linha usa %s baud",
        .rate_refused = "\"%s\": velocidade que a porta n\xE3o aceita; fica a que estava",
        .rate_kept = "a velocidade fica a que estava",
        .upload_prompt = "Nome do arquivo hex: ",
        .unknown = "comando desconhecido: %s ? lista os comandos",
        .counts = "%s bytes da placa, %s para ela, em %s",
        .line_level = "%s %s",
        .line_refused = "%s n\xE3o muda em %s",
        .pulsed = "DTR pulsado por %s ms",
        .hex_input = "entrada hexa %s",
        .enter = "Enter envia %s",
        .as_typed = "o que o console d\xE1",
        .map = "fins de linha da placa: %s",
        .none = "como v\xEAm",
        .files = "",
        .no_files = "sem servi\xE7o de arquivos no quorvane",
        .stamp_format = "hora %s",
    },
    .gone_for_good = "",  // a COM port always may come back
    .asks_for_uploads = true,
    .upload_prompt = "Envia arquivo hex.\nNome do arquivo=",
    .one_key_per_pass = false,  // keys read together go out together; the last one acts
    .upload = {
        .piece_size = kPieceSize,
        .stops_at_non_record = true,
        .refusal_goes_on = false,
        .other_answer_is_failure = false,
    },
    .upload_words = {
        .empty_file = ": vazio, nada enviado",
        .line_refused = "linha respondida",
        .lines_refused = "linhas respondidas",
        .closing = {nullptr, nullptr, "N\xE3o responde...", nullptr, nullptr},
        .not_a_record = "quorvane: a linha %u n\xE3o \xE9 registro (n\xE3o come\xE7" "a com \":\"): "
                        "o resto do arquivo n\xE3o foi enviado",
        .other_answer = "quorvane: a placa respondeu \"%s\" em vez de \".\": o resto do arquivo n\xE3o foi enviado",
    },
    .answer_most = 1,  // an answer is one byte
    .answer_stops_before_escape = false,  // no file service
    .answers_apart = true,  // answers straight to the console
    .answers_every_ms = kShowAnswersEveryMilliseconds,
    .words_on_own_line = true,
    .open_upload_file = open_hex_file,
    .loader_words = {
        .bootloader = "quorvane: %s a %s baud: esperando o bootloader",
        .chip = "quorvane: %s (%s): os %s bytes da imagem, de 0x%s a 0x%s",
        .writing = "gravando",
        .verifying = "conferindo",
        .progress = "quorvane: %s %s/%s bytes %s%% %s B/s",
        .done = "OK: %s bytes gravados e conferidos em %s s",
        .no_sync = "quorvane: sem sincronia: o bootloader n\xE3o respondeu a %s tentativas em %s ms "
                   "(a porta, --loader, --loader-baud, o reset da placa: veja README-Windows.txt)",
        .no_answer = "N\xE3o responde...: o bootloader calou em 0x%s",
        .refused = "quorvane: o bootloader recusou a grava\xE7\xE3o em 0x%s",
        .wrong_chip = "quorvane: chip errado: a placa tem %s (assinatura %s), a imagem \xE9 para %s: nada gravado",
        .unknown_chip = "quorvane: chip desconhecido %s: d\xEA o nome com --mcu (%s)",
        .mismatch = "quorvane: confer\xEAncia falhou em 0x%s: gravado 0x%s, lido 0x%s",
        .past_flash = "quorvane: a imagem termina em 0x%s, al\xE9m do fim da flash de %s em 0x%s: nada gravado",
        .over_boot = "quorvane: a imagem termina em 0x%s, sobre o bootloader a partir de 0x%s (%s bytes, --boot-size): "
                     "nada gravado",
        .below_flash = "quorvane: a imagem come\xE7" "a em 0x%s, antes da flash de %s em 0x%s: nada gravado",
    },
    .binary_needs_address = "quorvane: %s: um bin\xE1rio cru precisa do endere\xE7o: --address ADDR",
    .binary_needs_loader = "quorvane: %s: um bin\xE1rio cru precisa de um bootloader: --loader stk500v1, stk500v2 ou stm32",
    .loader_rate_refused = "quorvane: %s n\xE3o aceita a linha do bootloader (%s): nada gravado",
    .bad_image = "quorvane: %s: %s: nada gravado",
};

}  // namespace

const TerminalRules& quorvane_rules()
{
    return kQuorvaneRules;
}
