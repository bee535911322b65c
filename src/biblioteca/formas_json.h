#pragma once
// Las formas JSON de los registros de la biblioteca.
//
// Dos caminos de escritura, y el orden de las claves sale del camino:
// - forma de valor (pista, álbum, resultado del cancionero, notificación): el
//   registro se vuelve un valor JSON cuyas claves quedan ordenadas por bytes;
// - forma de escritor (intérprete, análisis, estadísticas): campo a campo en un
//   texto que crece, con las claves en el orden de los campos.
// Ambos escriben JSON compacto, null para un opcional ausente y para un número
// no finito, y los double en su forma más corta que se relee igual, siempre con
// punto o exponente (210 se escribe 210.0).
//
// Las funciones `escribir_*` y `texto_*` dan, sin pasar por el valor
// intermedio, el mismo documento que la forma de valor: son las que usa quien
// escribe listas grandes (la notificación, las rutas). Sus double salen del
// escritor de números del proyecto (`comun::json_doble`, std::to_chars); el
// `dump()` de la forma de valor da los mismos bytes salvo en los double que
// std::to_chars escribe con exponente por ser más corto (1e+06).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "biblioteca/consultas_catalogo.h"
#include "biblioteca/consultas_enriquecimiento.h"
#include "biblioteca/gestor_biblioteca_pistas.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

// ---------------------------------------------------------------- forma de valor
// Fallan sólo por un texto que no es UTF-8 válido: la ruta del archivo
// ("La ruta del archivo no es texto UTF-8 válido: …") o, en registros armados
// a mano, otro campo. Las pistas leídas de la base siempre son válidas.
comun::Resultado<nlohmann::json> serializar_pista(const PistaBiblioteca& pista);
comun::Resultado<nlohmann::json> serializar_album(const AlbumBiblioteca& album);
// Nunca falla: un byte inválido de la ruta se escribe como U+FFFD.
nlohmann::json serializar_resultado_escaneo(const ResultadoEscaneo& resultado);

// Los mismos objetos escritos al final de `salida`. Ante un fallo `salida`
// puede quedar a medias.
comun::ResultadoVacio escribir_pista(const PistaBiblioteca& pista, std::string& salida);
comun::ResultadoVacio escribir_album(const AlbumBiblioteca& album, std::string& salida);

// Listas como arreglos JSON en su orden; el primer elemento que falla hace
// fallar la lista entera.
comun::Resultado<std::string> texto_pistas(const std::vector<PistaBiblioteca>& pistas);
comun::Resultado<std::string> texto_albumes(const std::vector<AlbumBiblioteca>& albumes);

// La notificación de biblioteca que reciben los trabajadores y la página:
// {"albumes":[…],"directorio_raiz":"…"}.
comun::Resultado<std::string> texto_notificacion_biblioteca(const std::vector<AlbumBiblioteca>& albumes,
                                                            std::string_view directorio_raiz);

// ---------------------------------------------------------------- forma de escritor
// Añaden el objeto al final de `salida`, claves en el orden de los campos.
// Nunca fallan: un byte que no es UTF-8 válido se escribe como U+FFFD.
// {"id","nombre","pais","idioma","genero_principal","biografia","foto_local",
//  "foto_url","total_albumes","total_pistas"}
void serializar_interprete(const FichaInterprete& interprete, std::string& salida);
// {"pista_id","bpm","tonalidad","compas","es_instrumental","acordes_json",
//  "secciones_json","actualizado_timestamp"}; las dos listas van como textos.
void serializar_analisis_musical(const AnalisisMusical& analisis, std::string& salida);
// {"total_interpretes","total_albumes","total_pistas","duracion_total_segundos",
//  "generos","anios"}
void serializar_estadisticas(const EstadisticasBiblioteca& estadisticas, std::string& salida);

// ---------------------------------------------------------------- piezas comunes
// Un double en la forma más corta que se relee igual, con ".0" si es entero;
// null si no es finito (`comun::json_doble`).
void escribir_doble_json(std::string& salida, double valor);

}  // namespace ridazer::biblioteca
