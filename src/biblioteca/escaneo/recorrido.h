#pragma once
// El recorrido del escaneo: el árbol de carpetas bajo una raíz, el listado de
// cada carpeta en el orden del sistema de archivos y lo que el escaneo ve en
// él (audio, hojas CUE, letras ".lrc").
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ridazer::biblioteca::detalle_escaneo {

// Segundos desde 1970 de la modificación; 0 si no se puede leer o es anterior.
int64_t mtime_segundos(const std::filesystem::path& p);

// Listado de una carpeta en el orden del sistema de archivos.
struct ListadoBruto {
    bool legible = false;  // se leyó entero
    std::vector<std::filesystem::directory_entry> entradas;
};

// Recorre el árbol en profundidad, cada carpeta antes que sus subcarpetas y en
// el orden del sistema de archivos, listando cada carpeta una sola vez. Sigue
// los enlaces; una carpeta ya visitada (dispositivo e inodo) se salta.
// `visitar(carpeta, mtime, listado)` devuelve falso para parar el recorrido.
using VisitaCarpeta = std::function<bool(const std::filesystem::path&, int64_t, ListadoBruto&&)>;
void recorrer_arbol(const std::filesystem::path& raiz, const VisitaCarpeta& visitar);

// Lo que el escaneo ve en una carpeta: archivos regulares de audio, hojas CUE
// y letras ".lrc" en el orden del sistema de archivos, y el listado completo.
struct ListadoCarpeta {
    bool legible = false;
    std::vector<std::filesystem::directory_entry> entradas;
    std::vector<std::filesystem::path> audio;
    std::vector<std::filesystem::path> cues;
    std::vector<std::filesystem::path> lrc;

    // Las rutas (sus bytes) de los archivos regulares; se calcula al pedirla.
    const std::unordered_set<std::string>& archivos() const;

private:
    mutable std::optional<std::unordered_set<std::string>> archivos_;
};
ListadoCarpeta clasificar(ListadoBruto&& bruto);

// Con 2 o más archivos de audio se apartan los que parecen la imagen del disco
// entero, si quedan al menos 2 y se apartó alguno.
void filtrar_imagenes_cd(std::vector<std::filesystem::path>& audio);

}  // namespace ridazer::biblioteca::detalle_escaneo
