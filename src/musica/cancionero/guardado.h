#pragma once
// Guardar una hoja escrita en la página: la fila del cancionero, la copia a la
// letra de su pista (si la tiene) y el archivo de la hoja en la carpeta del
// cancionero, en ese orden y con el cerrojo de la base tomado por quien llama.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "comun/resultado.h"
#include "musica/cancionero/almacen.h"

namespace ridazer::biblioteca {
struct BaseDatosBiblioteca;
}

namespace ridazer::musica {

// ¿Empieza alguna línea (tras sus blancos) por una marca de tiempo LRC, "[mm:ss"?
// Los corchetes de acordes ("[Am]") no cuentan.
bool lleva_marcas_lrc(std::string_view texto);

// El id guardado o el error del almacén (entonces no se escribe nada más). La
// letra de la pista y el archivo se intentan y sus fallos se pasan por alto. El
// archivo lleva el formato tal como llegó; la fila, el normalizado.
comun::Resultado<std::int64_t> guardar_hoja_con_archivo(biblioteca::BaseDatosBiblioteca& bd,
                                                        const std::filesystem::path& carpeta,
                                                        const HojaAGuardar& hoja);

}  // namespace ridazer::musica
