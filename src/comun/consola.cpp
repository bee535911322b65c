/*
 * Sends all console output through one mutex, so each line is written whole and flushed, and
 * mirrors lines into a shared in-memory list while any capture is alive. Every CapturaConsola
 * shares the same counter and list: the first one created clears the list and the last one
 * destroyed clears it again, so nested captures see the same lines.
 */
#include "comun/consola.h"

#include <cstdio>
#include <mutex>

namespace ridazer::comun {
namespace {
std::mutex g_mutex;
// The number of live CapturaConsola objects; lines are stored only while it is above zero.
int g_capturas = 0;
std::vector<LineaCapturada> g_capturadas;
}  // namespace

void linea(Flujo flujo, std::string_view texto) {
    std::lock_guard<std::mutex> guarda(g_mutex);
    FILE* f = flujo == Flujo::Salida ? stdout : stderr;
    std::fwrite(texto.data(), 1, texto.size(), f);
    std::fputc('\n', f);
    // Flushing after each line keeps the output from stdout and stderr in order when both go to
    // the same terminal.
    std::fflush(f);
    // The copy is taken under the same lock as the write, so the captured order matches the
    // printed order.
    if (g_capturas > 0) g_capturadas.push_back({flujo, std::string(texto), std::this_thread::get_id()});
}

static std::string componer(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje) {
    std::string s;
    s.reserve(emoji.size() + etiqueta.size() + mensaje.size() + 4);
    // ("🎧", "Motor", "Listo") gives "🎧 [Motor] Listo"; the extra 4 in the reserve covers the
    // space, the two brackets and the second space.
    s.append(emoji).append(" [").append(etiqueta).append("] ").append(mensaje);
    return s;
}

void progreso(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje) {
    linea(Flujo::Salida, componer(emoji, etiqueta, mensaje));
}

void aviso(std::string_view emoji, std::string_view etiqueta, std::string_view mensaje) {
    linea(Flujo::Error, componer(emoji, etiqueta, mensaje));
}

CapturaConsola::CapturaConsola() {
    std::lock_guard<std::mutex> guarda(g_mutex);
    if (g_capturas++ == 0) g_capturadas.clear();
}

CapturaConsola::~CapturaConsola() {
    std::lock_guard<std::mutex> guarda(g_mutex);
    if (--g_capturas == 0) g_capturadas.clear();
}

// Returns a copy, so callers can scan it without holding the lock while other threads keep
// writing.
std::vector<LineaCapturada> CapturaConsola::lineas() const {
    std::lock_guard<std::mutex> guarda(g_mutex);
    return g_capturadas;
}

bool CapturaConsola::contiene(std::string_view fragmento) const {
    for (const auto& l : lineas())
        if (l.texto.find(fragmento) != std::string::npos) return true;
    return false;
}

bool CapturaConsola::contiene(Flujo flujo, std::string_view fragmento) const {
    for (const auto& l : lineas())
        if (l.flujo == flujo && l.texto.find(fragmento) != std::string::npos) return true;
    return false;
}

std::string CapturaConsola::todo() const {
    std::string s;
    for (const auto& l : lineas()) s.append(l.texto).push_back('\n');
    return s;
}

}  // namespace ridazer::comun
