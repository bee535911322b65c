#pragma once
// Las pistas de una carpeta procesada: las de su hoja CUE cuando se usa, o una
// por archivo de audio, con sus metadatos leídos.
#include <filesystem>
#include <optional>
#include <vector>

#include "biblioteca/escaneo/escaneo.h"
#include "biblioteca/escaneo/recorrido.h"

namespace ridazer::biblioteca::detalle_escaneo {

// Nada cuando no se usa ninguna hoja (la carpeta va entonces archivo a archivo).
std::optional<std::vector<PistaEscaneada>> pistas_de_cue(const std::filesystem::path& carpeta,
                                                         const ListadoCarpeta& listado,
                                                         const std::vector<std::filesystem::path>& audio);

std::vector<PistaEscaneada> pistas_sueltas(const ListadoCarpeta& listado,
                                           const std::vector<std::filesystem::path>& audio);

}  // namespace ridazer::biblioteca::detalle_escaneo
