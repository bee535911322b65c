#pragma once
// La importación de la carpeta del cancionero: recorre la carpeta y sus
// subcarpetas, lee cada hoja de acordes (.md, .txt, .cho, .crd, .pro,
// .chordpro), encuentra la fila que ya tiene (por ruta, o por título y
// artista), salta las que no cambiaron desde la última vez, enlaza la hoja con
// una pista de título parecido y la guarda. Una carpeta sin hojas recibe antes
// dos hojas de muestra. Cada pasada deja la carpeta en "directorio_cancionero".
//
// Corre entera en el hilo de quien llama, con el cerrojo de la base tomado.
#include <filesystem>
#include <vector>

#include "biblioteca/gestor_biblioteca_pistas.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {
struct BaseDatosBiblioteca;
}

namespace ridazer::musica {

// Nunca falla entera: cada fallo de un archivo cuenta en `errores` o se pasa por alto.
comun::Resultado<biblioteca::ResultadoEscaneo> sincronizar_carpeta_cancionero(biblioteca::BaseDatosBiblioteca& bd,
                                                                              const std::filesystem::path& carpeta);

// Añade cada hoja (archivo corriente) bajo la carpeta, en profundidad y en el
// orden del sistema de archivos; sigue los enlaces a carpetas sin entrar dos
// veces en la misma (dispositivo, nodo), así un bucle de enlaces termina.
void listar_archivos_cancionero(const std::filesystem::path& carpeta, std::vector<std::filesystem::path>& archivos);

}  // namespace ridazer::musica
