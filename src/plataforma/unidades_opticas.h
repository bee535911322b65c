#pragma once
// Las unidades ópticas del equipo: cuáles hay, la tabla de contenidos (TOC)
// del disco, el estado de la bandeja y la expulsión.
//
// Las unidades se nombran con letras: la primera es la D, la siguiente la E, y
// así hasta la Z. En Linux la D es "sr0" de la carpeta de dispositivos, la E
// "sr1", … La TOC se entrega siempre en la misma forma de 804 bytes, sea cual
// sea la unidad que la leyó:
//   bytes 0-1   largo de lo que sigue (big-endian: 2 + 8 por entrada escrita)
//   byte 2      primera pista, byte 3 última pista
//   100 entradas de 8 bytes: reservado, control (4 bits bajos) y tipo de
//   dirección (4 bits altos), número de pista, reservado, y la dirección MSF
//   en los bytes 1, 2 y 3 (minutos, segundos, tramas) de los 4 finales.
// La entrada que sigue a la última pista es la del final del disco (lead-out).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ridazer::plataforma {

inline constexpr std::size_t TAMANO_TOC = 804;
inline constexpr std::size_t ENTRADAS_TOC = 100;
inline constexpr std::size_t BYTES_CABECERA_TOC = 4;
inline constexpr std::size_t BYTES_ENTRADA_TOC = 8;
using BufferToc = std::array<std::uint8_t, TAMANO_TOC>;

// Número de pista de la entrada del final del disco.
inline constexpr std::uint8_t PISTA_LEAD_OUT = 0xAA;
// Bit del campo de control que marca una pista de datos.
inline constexpr std::uint8_t CONTROL_PISTA_DATOS = 0x04;

// Una entrada de la TOC con su dirección en minutos, segundos y tramas.
struct EntradaToc {
    std::uint8_t pista = 0;
    std::uint8_t control = 0;        // 4 bits
    std::uint8_t tipo_direccion = 1;  // 4 bits
    std::uint8_t minutos = 0;
    std::uint8_t segundos = 0;
    std::uint8_t tramas = 0;
};

// Escribe la cabecera y las entradas dadas (las que quepan en las 100) en un
// buffer a cero.
BufferToc construir_toc(std::uint8_t primera, std::uint8_t ultima, std::span<const EntradaToc> entradas);

enum class EstadoUnidad : std::uint8_t {
    SinInformacion,  // la unidad no lo dice (o no es una unidad)
    SinDisco,
    BandejaAbierta,
    NoLista,         // la unidad aún lee el disco
    DiscoListo,
};

enum class FalloExpulsion : std::uint8_t {
    NoSePudoAbrir,     // no hay tal unidad o no se puede abrir
    ComandoRechazado,  // la unidad no aceptó la orden
};

// Cada operación abre la unidad, hace su trabajo y la cierra: nada queda
// abierto entre llamadas, y varios hilos pueden usarla a la vez.
class UnidadesOpticas {
public:
    virtual ~UnidadesOpticas() = default;
    // Letras de las unidades presentes, en orden.
    virtual std::vector<char> unidades() = 0;
    // La TOC del disco de la unidad; nada si no se puede abrir, no hay disco
    // legible o la unidad rechaza la lectura.
    virtual std::optional<BufferToc> leer_toc(char letra) = 0;
    virtual EstadoUnidad estado(char letra) = 0;
    // Desbloquea la bandeja y la expulsa; nada si salió bien.
    virtual std::optional<FalloExpulsion> expulsar(char letra) = 0;
};

// La variable que nombra otra carpeta de dispositivos ("/dev" si no está).
inline constexpr const char* VARIABLE_CARPETA_DISPOSITIVOS = "RIDAZER_CARPETA_DISPOSITIVOS";

// Las unidades de Linux ("sr0" … "sr22" que existan en la carpeta).
std::unique_ptr<UnidadesOpticas> crear_unidades_linux(std::filesystem::path carpeta_dispositivos);
// Lo mismo con la carpeta de RIDAZER_CARPETA_DISPOSITIVOS, o "/dev".
std::unique_ptr<UnidadesOpticas> crear_unidades_sistema();

}  // namespace ridazer::plataforma
