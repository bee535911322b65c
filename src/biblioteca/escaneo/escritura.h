#pragma once
// La escritura del escaneo en la base: una carpeta procesada (intérprete,
// álbum, pistas, recuento y registro de la carpeta) o una carpeta vacía.
//
// Transacciones: varias carpetas seguidas comparten una transacción que se
// confirma cada poco (tiempo o número de carpetas) y al final, sin pagar una
// confirmación (y su escritura del registro WAL) por cada carpeta. Si una
// carpeta falla al escribirse, o falla la confirmación de un lote, el lote se
// deshace y sus carpetas anteriores se vuelven a escribir una a una, cada una
// en su transacción: las anteriores a la que falle quedan confirmadas y la que
// falla no deja nada escrito.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "biblioteca/escaneo/escaneo.h"
#include "biblioteca/escaneo/recorrido.h"
#include "comun/resultado.h"
#include "lib/sqlite/sqlite.h"

namespace ridazer::biblioteca::detalle_escaneo {

// Una fila de pista con los valores que se vinculan.
struct FilaPreparada {
    std::string id_artista;
    std::string artista;
    std::optional<std::string> genero;  // del intérprete de la pista, si no es el del álbum
    std::string titulo;
    std::string ruta_archivo;  // los bytes de la ruta, o la ruta virtual CUE
    std::string formato;
    int64_t numero_pista = 0;
    int64_t numero_disco = 0;
    double duracion_segundos = 0.0;
    double offset_segundos = 0.0;
    int64_t sample_rate = 0;
    int64_t bits = 0;
    int64_t mtime_archivo = 0;
    LetraPista letra;
    bool lrc_manda = false;
};

// Lo que se escribe de una carpeta, calculado antes de tocar la base (y
// guardado hasta que su lote se confirme, por si hay que reescribirlo).
struct CarpetaPreparada {
    std::string ruta;  // bytes de la ruta de la carpeta (clave de carpetas_indexadas)
    int64_t mtime = 0;
    bool vacia = false;
    std::string id_interprete;
    std::string nombre_interprete;
    std::string album_id;
    std::string titulo_album;
    std::optional<std::string> genero_album;
    std::optional<int64_t> anio_album;
    std::optional<std::string> foto_interprete;
    std::optional<std::string> caratula;
    std::optional<std::string> historia;
    std::vector<FilaPreparada> filas;
};

// Los valores de la carpeta y de cada pista (reglas de álbum, intérprete,
// carátula, historia y letras). Escribe la carátula incrustada en la caché.
CarpetaPreparada preparar_carpeta(const std::filesystem::path& carpeta, int64_t mtime, const ListadoCarpeta& listado,
                                  const std::vector<PistaEscaneada>& pistas, const ImagenesCarpeta& imagenes,
                                  const OpcionesEscaneo& opciones);

struct CarpetaGuardada {
    int64_t mtime = 0;
    int64_t cantidad = 0;
    int64_t ultimo_escaneo = 0;
};

class Escritor {
public:
    Escritor(lib::sqlite::Conexion& c, int64_t hora);
    ~Escritor();
    Escritor(const Escritor&) = delete;
    Escritor& operator=(const Escritor&) = delete;

    // Antes de cada carpeta: confirma el lote si ya es largo y abre otro.
    comun::ResultadoVacio turno();
    std::optional<CarpetaGuardada> guardada(const std::string& ruta);
    // Escribe la carpeta dentro del lote; las filas de pista escritas se suman
    // a `actualizadas`. Un error deja la carpeta sin nada escrito.
    comun::ResultadoVacio escribir(CarpetaPreparada carpeta, uint64_t& actualizadas);
    // Confirma lo pendiente (al final de la raíz, o tras un fallo).
    comun::ResultadoVacio confirmar();

private:
    comun::ResultadoVacio abrir_lote();
    comun::ResultadoVacio aplicar(const CarpetaPreparada& carpeta, int64_t& filas_escritas);
    comun::ResultadoVacio aplicar_procesada(const CarpetaPreparada& carpeta, int64_t& filas_escritas);
    comun::ResultadoVacio rehacer_pendientes();
    comun::Resultado<lib::sqlite::Sentencia*> sentencia(int cual);
    std::vector<std::string> albumes_de_carpeta(const std::string& ruta);

    lib::sqlite::Conexion& c_;
    int64_t hora_;
    std::optional<lib::sqlite::Sentencia> cache_[10];
    bool lote_abierto_ = false;
    int carpetas_en_lote_ = 0;
    std::chrono::steady_clock::time_point inicio_lote_;
    std::vector<CarpetaPreparada> pendientes_;  // escritas en el lote abierto
    int64_t autocontrol_ = 1000;                 // páginas del punto de control automático
};

}  // namespace ridazer::biblioteca::detalle_escaneo
