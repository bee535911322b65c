#pragma once
// Escaneo diferencial de las carpetas de música: pone la base de la
// biblioteca al día con cada carpeta raíz. Una carpeta sin cambios (misma hora
// de modificación y mismo número de archivos de audio) cuesta una consulta y
// un listado; cada carpeta cambiada se escribe entera o nada, y las anteriores
// a un fallo quedan confirmadas. El escaneo nunca borra una pista: la fila de
// un archivo que desaparece (y lo que el usuario guardó de ella) se queda, y
// vuelve a servir cuando el archivo reaparece. Las rutas se guardan con sus
// bytes tal cual (un nombre que no es UTF-8 sigue abriendo su archivo). Sólo
// se abren archivos regulares: una tubería con nombre no detiene el escaneo.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/escaneo/anexos.h"
#include "biblioteca/extractor_metadatos.h"
#include "comun/resultado.h"

namespace ridazer::biblioteca {

struct ResumenEscaneo {
    uint64_t duracion_ms = 0;        // reloj monótono, del principio al final
    uint64_t analizadas = 0;         // carpetas examinadas, cambiadas o no
    uint64_t omitidas_por_mtime = 0; // carpetas sin cambios saltadas
    uint64_t actualizadas = 0;       // filas de pista escritas
};

struct OpcionesEscaneo {
    // Dónde se copian las carátulas incrustadas (relativa al directorio de trabajo).
    std::filesystem::path carpeta_caratulas = std::filesystem::path(CARPETA_CARATULAS);
};

// Una pista hallada en una carpeta procesada, antes de escribir nada.
struct PistaEscaneada {
    std::filesystem::path ruta;
    std::string ruta_cue;  // "<archivo>#cue_NN" para una pista de hoja CUE; vacía si no
    std::string extension;
    MetadatosExtraidos metadatos;
    int64_t mtime_archivo = 0;
    double offset_segundos = 0.0;
    bool puede_tener_caratula = true;  // falso: leído y sin imagen incrustada
};

// Las 18 extensiones de audio que el escaneo lista (en minúsculas).
bool es_extension_audio(std::string_view extension_minusculas);

// Falso cuando el tallo en minúsculas contiene "cdimage" o es "image".
bool no_es_imagen_cd(const std::filesystem::path& ruta);

// Añade cada carpeta bajo `carpeta`, en profundidad, cada una antes que sus
// subcarpetas y en el orden del sistema de archivos. Sigue los enlaces; una
// carpeta ya visitada (mismo dispositivo e inodo) no se repite, así que un
// enlace que vuelve a un antepasado no da vueltas sin fin.
void listar_subcarpetas(const std::filesystem::path& carpeta, std::vector<std::filesystem::path>& lista);

// Las carpetas procesadas antes de un error quedan confirmadas.
comun::Resultado<ResumenEscaneo> indexar_carpeta_raiz(BaseDatosBiblioteca& base, const std::filesystem::path& raiz,
                                                      const OpcionesEscaneo& opciones = {});

// Todas las raíces que existan y sean carpetas; los fallos de una raíz se
// descartan y no suman nada.
ResumenEscaneo escanear_carpetas_musica(BaseDatosBiblioteca& base, const std::vector<std::filesystem::path>& raices,
                                        const OpcionesEscaneo& opciones = {});

}  // namespace ridazer::biblioteca
