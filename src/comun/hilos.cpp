#include "comun/hilos.h"

#include <pthread.h>

#include <exception>

#include "comun/consola.h"

namespace ridazer::comun {
namespace {
thread_local std::string t_nombre;

void cuerpo_protegido(const std::string& nombre, const std::function<void()>& cuerpo) {
    nombrar_hilo_actual(nombre);
    try {
        cuerpo();
    } catch (const std::exception& e) {
        aviso("💥", "Hilos", "El hilo \"" + nombre + "\" terminó por un fallo: " + e.what());
    } catch (...) {
        aviso("💥", "Hilos", "El hilo \"" + nombre + "\" terminó por un fallo desconocido");
    }
}
}  // namespace

std::string nombre_para_nucleo(std::string_view nombre) {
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

std::thread lanzar_hilo(std::string nombre, std::function<void()> cuerpo) {
    return std::thread([nombre = std::move(nombre), cuerpo = std::move(cuerpo)] {
        cuerpo_protegido(nombre, cuerpo);
    });
}

void lanzar_hilo_desacoplado(std::string nombre, std::function<void()> cuerpo) {
    lanzar_hilo(std::move(nombre), std::move(cuerpo)).detach();
}

}  // namespace ridazer::comun
