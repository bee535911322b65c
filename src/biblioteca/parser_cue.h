#pragma once
// Hojas CUE: la lectura completa de una hoja (pistas con su archivo, inicio y
// duración) para el escaneo, la lectura ligera de los nombres de la hoja de
// una carpeta para la extracción de metadatos, y la ruta virtual de una pista
// cortada de una imagen de CD ("<archivo>#cue_07").
//
// Funciones puras del sistema de archivos: sin estado compartido ni cerrojos.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridazer::biblioteca {

struct PistaCue {
    std::uint32_t numero = 0;
    std::string titulo;   // TITLE de la pista o "Pista NN"
    std::string artista;  // PERFORMER de la pista o el de la hoja leído hasta ahí
    std::filesystem::path archivo;
    double inicio = 0.0;    // segundos dentro de su archivo (INDEX 01)
    double duracion = 0.0;  // hasta la siguiente pista del mismo archivo; 0 si no se sabe
};

struct HojaCue {
    std::string titulo;   // "Álbum Desconocido" si la hoja no tiene
    std::string artista;  // "Artista Desconocido" si la hoja no tiene
    std::optional<std::filesystem::path> archivo;  // el del último FILE
    std::optional<std::string> genero;
    std::optional<std::int32_t> anio;
    std::vector<PistaCue> pistas;  // nunca vacía
};

struct PistaInfoCue {
    std::uint32_t numero = 0;  // nunca 0
    std::string titulo;        // nunca vacío
    std::string artista;
};

struct InfoCueCarpeta {
    std::string artista;
    std::string album;
    std::vector<PistaInfoCue> pistas;
};

// Lee una hoja ".cue". Nada si no se puede abrir, pasa de 16 MiB o no queda
// ninguna pista. Una línea que no es UTF-8 se lee como ISO-8859-1.
// Cada pista se queda con el archivo vigente en su INDEX 01 (o, sin él, en su
// TRACK), de modo que una hoja de varios FILE reparte bien sus pistas. Un
// FILE se resuelve dentro de la carpeta de la hoja: nombres absolutos o con
// ".." se rechazan y dejan la hoja sin archivo vigente.
std::optional<HojaCue> parsear_cue(const std::filesystem::path& ruta_cue);

// "mm:ss" o "mm:ss:ff" (75 cuadros por segundo) a segundos; 0 con otro número de partes.
double parsear_tiempo_cue(std::string_view texto);

// La primera hoja ".cue" de la carpeta que aporte intérprete, título o alguna
// pista completa; sólo nombres. Texto UTF-8, o ISO-8859-1 si no lo es. Las
// hojas de más de 16 MiB se saltan.
std::optional<InfoCueCarpeta> leer_cue_de_carpeta(const std::filesystem::path& carpeta);
// Lo mismo sobre las hojas ya listadas de una carpeta, en su orden.
std::optional<InfoCueCarpeta> leer_cue_de_hojas(const std::vector<std::filesystem::path>& hojas);

// Resuelve el nombre de un FILE dentro de la carpeta de la hoja (ver parsear_cue).
std::optional<std::filesystem::path> resolver_archivo_cue(const std::filesystem::path& carpeta_hoja,
                                                          std::string_view nombre);

// "Pista 03", "Pista 12", "Pista 105".
std::string titulo_pista_cue(std::uint32_t numero);
// "<archivo>#cue_07".
std::string ruta_virtual_cue(const std::filesystem::path& archivo, std::uint32_t numero);
// ¿Lleva la ruta la marca "#cue_"?
bool es_ruta_virtual_cue(std::string_view ruta);
// El archivo de audio de una ruta virtual: el texto anterior al primer
// "#cue_" (la ruta entera si no lo lleva).
std::string archivo_de_ruta_virtual(std::string_view ruta);

}  // namespace ridazer::biblioteca
