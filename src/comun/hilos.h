#pragma once
// Hilos con nombre. El nombre completo queda en nuestro registro (y en los
// registros de consola); el núcleo sólo guarda 15 bytes, cortados sin partir
// un carácter UTF-8.
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace ridazer::comun {

// Lanza un hilo desacoplado (nunca se une). Si su cuerpo lanza, se imprime el
// fallo y sólo termina ese hilo.
void lanzar_hilo_desacoplado(std::string nombre, std::function<void()> cuerpo);
// Igual, pero devuelve el hilo para quien necesite unirlo (pruebas, bancos).
std::thread lanzar_hilo(std::string nombre, std::function<void()> cuerpo);

// Nombre completo del hilo actual ("" si no se lanzó con nombre).
std::string nombre_hilo_actual();
// Pone nombre al hilo actual (registro y núcleo).
void nombrar_hilo_actual(const std::string& nombre);
// Los primeros bytes (como mucho 15) de un nombre, sin cortar un carácter UTF-8.
std::string nombre_para_nucleo(std::string_view nombre);

// Gancho del proceso para el fallo que termina un hilo lanzado aquí: si está
// puesto, se llama en ese hilo con su nombre y el texto del fallo, en lugar
// del aviso por omisión. Nulo: el aviso por omisión.
using GanchoFalloHilo = void (*)(std::string_view nombre, std::string_view fallo);
void fijar_gancho_fallo_hilo(GanchoFalloHilo gancho);

}  // namespace ridazer::comun
