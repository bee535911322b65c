#pragma once
// "/stream.flac": los bytes guardados de una pista de la lista activa, tal
// cual, para que un teléfono de la red toque lo que tiene el reproductor. La
// pista la elige "idx" o, sin él, la pista activa; nunca una ruta llegada de la
// red. Admite un tramo de bytes (Range), HEAD, y como mucho unas pocas
// transferencias a la vez para que los teléfonos no ocupen a todos los
// trabajadores que necesita la página.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace ridazer::remoto {

inline constexpr std::size_t BUFER_FLUJO = 65536;
inline constexpr unsigned MAX_TRANSFERENCIAS = 8;

// El número de "idx" en el objetivo: de la consulta (tras el primer '?'),
// partida en '&', la primera pieza cuyo nombre antes de su primer '=' es
// exactamente "idx"; su valor hasta el primer espacio, decimal sin signo con
// '+' optativo. Nada si no está o no se lee.
std::optional<std::uint64_t> indice_de_objetivo(std::string_view objetivo);

// El tipo de medio por la extensión del archivo (sin distinguir mayúsculas);
// "application/octet-stream" si no es una de las conocidas.
std::string_view tipo_medio_de_archivo(std::string_view ruta);

// Lo que pide una cabecera Range sobre un archivo de `tamano` bytes.
struct TramoBytes {
    std::uint64_t inicio = 0;
    std::uint64_t fin = 0;  // incluido
    bool operator==(const TramoBytes&) const = default;
};
struct ArchivoEntero {
    bool operator==(const ArchivoEntero&) const = default;
};
struct RangoInsatisfacible {
    bool operator==(const RangoInsatisfacible&) const = default;
};
using PedidoRango = std::variant<ArchivoEntero, TramoBytes, RangoInsatisfacible>;
// Un solo tramo "bytes=a-b", "bytes=a-" o "bytes=-n"; un comienzo en el final
// o más allá no se puede satisfacer. Sin cabecera, mal formada o con varios
// tramos: el archivo entero.
PedidoRango interpretar_rango(std::optional<std::string_view> valor, std::uint64_t tamano);

// Uno de los turnos de transferencia; se devuelve al destruirse.
class TurnoTransferencia {
public:
    TurnoTransferencia(TurnoTransferencia&& otro) noexcept : activo_(otro.activo_) { otro.activo_ = false; }
    TurnoTransferencia& operator=(TurnoTransferencia&&) = delete;
    TurnoTransferencia(const TurnoTransferencia&) = delete;
    ~TurnoTransferencia();

private:
    friend std::optional<TurnoTransferencia> tomar_turno_transferencia();
    TurnoTransferencia() = default;
    bool activo_ = true;
};
// Nada si ya hay MAX_TRANSFERENCIAS en curso.
std::optional<TurnoTransferencia> tomar_turno_transferencia();

}  // namespace ridazer::remoto
