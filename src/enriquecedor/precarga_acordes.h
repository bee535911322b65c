#pragma once
// La preparación de fondo de una pista recién precargada y de la siguiente de
// la lista: su análisis acústico guardado (o uno nuevo), su letra de LRCLIB con
// la traducción, o una guía armónica si no hay letra, y la traducción que falte
// a una letra ya guardada. Lo nuevo va a la base y, letras y guías, al ".lrc".
//
// Lo que decide (¿hay letra?, ¿hay traducción?) sale de la fila guardada, no
// de la lista en memoria; una traducción guardada nunca se reemplaza, y nada se
// escribe si la fila cambió mientras se preguntaba fuera.
//
// Toma el cerrojo del gestor y después el de la base, sólo alrededor de cada
// lectura o escritura: las peticiones, la traducción, el análisis y el archivo
// corren sin cerrojo. No escribe en la consola.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "biblioteca/gestor_biblioteca.h"
#include "enriquecedor/direcciones_web.h"

namespace ridazer::enriquecedor {

inline constexpr int NICE_PRECARGA_ACORDES = 10;

struct EntradaPrecargaAcordes {
    std::string ruta;
    std::string artista;
    std::string titulo;
    std::optional<std::string> letra_original;
    std::optional<std::string> letra_espanol;
    std::int64_t id = 0;
    bool lrc_sincronizado = false;
};

// Las entradas: la pista de ese id (o, si no está, la de la posición `indice`;
// o, sin ninguna y con id > 0, una entrada desnuda con la ruta dada) y la que
// sigue a `indice` en la lista, salvo que sea la misma pista.
std::vector<EntradaPrecargaAcordes> entradas_precarga(const std::vector<biblioteca::PistaBiblioteca>& lista,
                                                      const std::string& ruta, std::int64_t pista_id,
                                                      std::uint64_t indice);

// Una entrada, de principio a fin (bloquea a quien llama).
void preparar_entrada_acordes(biblioteca::GestorCompartido& gestor, const EntradaPrecargaAcordes& e,
                              const DireccionesWeb& d);

// El cuerpo del hilo "precarga-acordes-espanol" (a prioridad baja).
void hilo_precarga_acordes(const std::filesystem::path& ruta, std::shared_ptr<biblioteca::GestorCompartido> gestor,
                           std::int64_t pista_id, std::uint64_t indice, const DireccionesWeb& d);

}  // namespace ridazer::enriquecedor
