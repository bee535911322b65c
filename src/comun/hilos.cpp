/*
 * Starts named threads that run their body inside a try block. The new thread first names itself,
 * then runs the body. On any exception it reports through the process-wide hook if one is set,
 * otherwise as a warning on stderr, and only that thread ends. The full name lives in a
 * thread_local, while the kernel receives at most 15 bytes.
 */
#include "comun/hilos.h"

#include <pthread.h>

#include <atomic>
#include <exception>

#include "comun/consola.h"

namespace ridazer::comun {
namespace {
// Stays empty for threads that never called nombrar_hilo_actual.
thread_local std::string t_nombre;
std::atomic<GanchoFalloHilo> g_gancho_fallo{nullptr};

void informar_fallo(const std::string& nombre, const char* fallo) {
    // A set hook replaces the default warning entirely; a missing message is passed to it as
    // "fallo desconocido".
    if (GanchoFalloHilo g = g_gancho_fallo.load()) return g(nombre, fallo ? fallo : "fallo desconocido");
    if (fallo) aviso("💥", "Hilos", "El hilo \"" + nombre + "\" terminó por un fallo: " + fallo);
    else aviso("💥", "Hilos", "El hilo \"" + nombre + "\" terminó por un fallo desconocido");
}

void cuerpo_protegido(const std::string& nombre, const std::function<void()>& cuerpo) {
    // Naming happens inside the new thread, because pthread_self refers to the calling thread.
    nombrar_hilo_actual(nombre);
    try {
        cuerpo();
    } catch (const std::exception& e) {
        informar_fallo(nombre, e.what());
    } catch (...) {
        informar_fallo(nombre, nullptr);
    }
}
}  // namespace

std::string nombre_para_nucleo(std::string_view nombre) {
    // Linux thread names hold 15 bytes plus the terminator. In a 16-byte name whose bytes 14 and
    // 15 are "ñ", byte 15 is a continuation byte, so the cut moves back to 14 and bytes 0 to 13
    // are kept.
    if (nombre.size() <= 15) return std::string(nombre);
    std::size_t corte = 15;
    // Retrocede mientras el byte de corte sea continuación de un carácter UTF-8.
    while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0) == 0x80) --corte;
    return std::string(nombre.substr(0, corte));
}

void nombrar_hilo_actual(const std::string& nombre) {
    t_nombre = nombre;
    pthread_setname_np(pthread_self(), nombre_para_nucleo(nombre).c_str());
}

std::string nombre_hilo_actual() { return t_nombre; }

void fijar_gancho_fallo_hilo(GanchoFalloHilo gancho) { g_gancho_fallo.store(gancho); }

std::thread lanzar_hilo(std::string nombre, std::function<void()> cuerpo) {
    // The name and body are moved into the lambda, so the thread owns its own copies after the
    // caller returns.
    return std::thread([nombre = std::move(nombre), cuerpo = std::move(cuerpo)] {
        cuerpo_protegido(nombre, cuerpo);
    });
}

void lanzar_hilo_desacoplado(std::string nombre, std::function<void()> cuerpo) {
    lanzar_hilo(std::move(nombre), std::move(cuerpo)).detach();
}

}  // namespace ridazer::comun
