#pragma once
// Líneas de consola desde los hilos de tiempo real (el hilo del motor, las
// funciones de datos de los streams y los bloques DSP): se componen en una
// cola preasignada de registros de tamaño fijo, sin cerrojos ni reservas, y
// un hilo que no es de tiempo real ("consola-tiempo-real") las imprime en
// orden con `comun::linea`. Si la cola está llena la línea se pierde y se
// cuenta; el impresor avisa de las perdidas.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "comun/consola.h"

namespace ridazer::motor {

// Bytes de texto de un registro: cabe una ruta de 4.096 bytes con su línea.
inline constexpr std::size_t BYTES_LINEA_TIEMPO_REAL = 4352;
inline constexpr std::size_t LINEAS_TIEMPO_REAL = 64;  // potencia de dos

struct RanuraConsolaRt;
struct ReservaLineaRt {
    RanuraConsolaRt* ranura = nullptr;
    char* texto = nullptr;
    std::uint64_t posicion = 0;
};
// Primitivas de la cola (tiempo real): reservar un registro (ranura nula si
// está llena, y se cuenta) y publicarlo con su longitud.
ReservaLineaRt reservar_linea_rt(comun::Flujo flujo);
void publicar_linea_rt(const ReservaLineaRt& reserva, std::size_t longitud);

// Compone la línea en un registro con `escribir(destino, capacidad)`, que
// devuelve los bytes escritos, y la encola. Nunca espera, reserva memoria ni
// imprime. false si se perdió.
template <class F>
bool escribir_linea_rt(comun::Flujo flujo, F&& escribir) {
    ReservaLineaRt r = reservar_linea_rt(flujo);
    if (!r.ranura) return false;
    publicar_linea_rt(r, std::min<std::size_t>(escribir(r.texto, BYTES_LINEA_TIEMPO_REAL), BYTES_LINEA_TIEMPO_REAL));
    return true;
}
template <class... A>
bool linea_rt(comun::Flujo flujo, fmt::format_string<A...> formato, A&&... args) {
    return escribir_linea_rt(flujo, [&](char* d, std::size_t cap) {
        return fmt::format_to_n(d, cap, formato, std::forward<A>(args)...).size;
    });
}
// "emoji [etiqueta] mensaje" en el flujo dado; progreso_rt y aviso_rt son
// comun::progreso y comun::aviso para el tiempo real.
template <class... A>
bool etiquetada_rt(comun::Flujo flujo, std::string_view emoji, std::string_view etiqueta,
                   fmt::format_string<A...> formato, A&&... args) {
    return escribir_linea_rt(flujo, [&](char* d, std::size_t cap) {
        const std::size_t n = std::min<std::size_t>(fmt::format_to_n(d, cap, "{} [{}] ", emoji, etiqueta).size, cap);
        return n + fmt::format_to_n(d + n, cap - n, formato, std::forward<A>(args)...).size;
    });
}
template <class... A>
bool progreso_rt(std::string_view emoji, std::string_view etiqueta, fmt::format_string<A...> formato, A&&... args) {
    return etiquetada_rt(comun::Flujo::Salida, emoji, etiqueta, formato, std::forward<A>(args)...);
}
template <class... A>
bool aviso_rt(std::string_view emoji, std::string_view etiqueta, fmt::format_string<A...> formato, A&&... args) {
    return etiquetada_rt(comun::Flujo::Error, emoji, etiqueta, formato, std::forward<A>(args)...);
}

// Imprime ya, en orden, lo encolado (fuera de tiempo real: pruebas, cierre).
// Devuelve cuántas líneas imprimió.
std::size_t vaciar_consola_rt();
// Arranca el hilo impresor una sola vez en el proceso (fuera de tiempo real:
// quien arranca el motor o abre un stream lo llama antes).
void arrancar_impresor_consola_rt();
// Líneas perdidas por cola llena desde que arrancó el proceso.
std::uint64_t lineas_rt_perdidas();

}  // namespace ridazer::motor
