#pragma once
// El archivo abierto con libavformat: sondeo del contenedor (con la extensión
// como pista), análisis de flujos, parámetros del flujo de audio, etiquetas,
// imágenes adjuntas, capítulos y lectura de paquetes. No decodifica: eso es
// `LectorAudio` (lector_audio.h), que toma un `Contenedor` ya abierto.
//
// Dentro de src/lib/ffmpeg, `crudo()` da el AVFormatContext para lo que este
// envoltorio no cubra; fuera de esta carpeta no se incluyen cabeceras de FFmpeg.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

struct AVFormatContext;
struct AVPacket;

namespace ridazer::lib::ffmpeg {

// Familias de códec de audio que el reproductor distingue. El orden de bytes
// del PCM no cuenta.
enum class CodecAudio {
    PcmEntero16,
    PcmEntero24,
    PcmEntero32,
    PcmFlotante32,
    PcmFlotante64,
    PcmOtro,  // 8 bits, sin signo, ley A, ley µ, 20 bits...
    Flac,
    WavPack,
    Alac,
    MonkeysAudio,
    Vorbis,
    Opus,
    Mp3,
    Mp1Mp2,
    Aac,
    Adpcm,
    Otro,
};

// Lo que el contenedor dice del flujo de audio; cada dato puede faltar.
struct ParametrosAudio {
    int flujo = -1;
    CodecAudio codec = CodecAudio::Otro;
    std::string nombre_codec;  // nombre corto de FFmpeg ("flac", "mp3", ...)
    std::optional<std::uint32_t> frecuencia;
    std::optional<std::uint32_t> canales;
    std::optional<std::uint32_t> bits_por_muestra;
    // Cuadros del flujo y si el número es exacto (lo declara el contenedor) o
    // aproximado (deducido de la duración del contenedor o de la tasa de bits).
    std::optional<std::uint64_t> cuadros;
    bool cuadros_exactos = false;
};

struct Etiqueta {
    std::string clave;  // tal como la da FFmpeg (nombre estándar o clave propia del formato)
    std::string valor;
};

struct ImagenAdjunta {
    int flujo = -1;
    std::string nombre_codec;  // "mjpeg", "png", ...
    std::vector<std::uint8_t> bytes;
    std::vector<Etiqueta> etiquetas;  // las del flujo de la imagen ("comment" = tipo de imagen)
};

struct Capitulo {
    double inicio_segundos = 0.0;
    double fin_segundos = 0.0;
    std::vector<Etiqueta> etiquetas;
};

// Un paquete comprimido leído del contenedor (RAII sobre AVPacket).
class Paquete {
public:
    Paquete();
    ~Paquete();
    Paquete(Paquete&& otro) noexcept;
    Paquete& operator=(Paquete&& otro) noexcept;
    Paquete(const Paquete&) = delete;
    Paquete& operator=(const Paquete&) = delete;

    int flujo() const;
    void soltar();  // libera los datos y deja el paquete vacío para reutilizarlo
    AVPacket* crudo() const { return p_; }

private:
    AVPacket* p_ = nullptr;
};

enum class Lectura { Paquete, Fin, Error };

class Contenedor {
public:
    // Abre la ruta sólo para leer y sondea el contenedor con la extensión como pista.
    static comun::Resultado<Contenedor> abrir(const std::string& ruta);
    // Igual sobre un descriptor ya abierto y posicionado al comienzo, del que
    // el contenedor se adueña (lo cierra él, también si falla). La extensión
    // (sin punto; vacía si no la hay) sirve de pista al sondeo.
    static comun::Resultado<Contenedor> desde_descriptor(int descriptor, std::string_view extension);
    // Igual sobre los bytes de un archivo entero ya en memoria (se copian),
    // leídos por un búfer de 64 KiB, sin nombre que sirva de pista al sondeo.
    static comun::Resultado<Contenedor> desde_memoria(const std::uint8_t* datos, std::size_t bytes);

    Contenedor(Contenedor&&) noexcept;
    Contenedor& operator=(Contenedor&&) noexcept;
    ~Contenedor();

    // Lee el comienzo de los flujos para completar parámetros que la cabecera
    // no da (un fallo deja los que hubiera).
    comun::ResultadoVacio leer_info_flujos();

    std::string nombre_formato() const;
    // El flujo de audio predeterminado (el que FFmpeg elige como mejor, si no
    // el primero de audio); nada si no hay audio.
    std::optional<int> flujo_audio_predeterminado() const;
    ParametrosAudio parametros_audio(int flujo) const;
    // Duración del contenedor en segundos, si la da.
    std::optional<double> duracion_segundos() const;

    // Etiquetas del contenedor (las de ID3v2 delante del archivo incluidas), en su orden.
    std::vector<Etiqueta> etiquetas() const;
    std::vector<Etiqueta> etiquetas_flujo(int flujo) const;
    std::vector<ImagenAdjunta> imagenes_adjuntas() const;
    std::vector<Capitulo> capitulos() const;

    // El siguiente paquete de cualquier flujo. `Fin` al acabar el archivo;
    // `Error` con otro fallo de lectura (su texto en `ultimo_error()`).
    Lectura leer_paquete(Paquete& destino);
    const std::string& ultimo_error() const { return ultimo_error_; }

    AVFormatContext* crudo() const;

private:
    struct Estado;
    explicit Contenedor(std::unique_ptr<Estado> e);
    std::unique_ptr<Estado> e_;
    std::string ultimo_error_;
};

// Nombre de archivo → extensión en minúsculas, sin punto ("" si no tiene).
std::string extension_de(std::string_view ruta);

// MD5 de unos bytes en hexadecimal (32 caracteres en minúscula).
std::string md5_hex(const void* datos, std::size_t bytes);

}  // namespace ridazer::lib::ffmpeg
