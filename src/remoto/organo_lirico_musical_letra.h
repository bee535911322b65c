#pragma once
// Las rutas de la letra ("/api/letra") y de su traducción
// ("/api/traducir_letra"): la letra de una pista buscada en la biblioteca, en
// el ".lrc" de al lado, en las etiquetas y en la web, traducida y guardada; la
// guía armónica cuando no hay ninguna; el análisis acústico que faltaba.
//
// Las llamadas de fuera (web y traductor) tienen un cupo para todo el
// proceso: con todos los turnos ocupados, una petición contesta con lo
// guardado (o una guía que no guarda) sin esperar a nadie.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "biblioteca/gestor_biblioteca.h"
#include "enriquecedor/direcciones_web.h"

namespace ridazer::remoto {

inline constexpr unsigned TURNOS_LLAMADAS_FUERA = 4;

// Turnos para llamar afuera: se toman sin esperar y se devuelven al destruirse.
class CupoLlamadasFuera {
public:
    explicit CupoLlamadasFuera(unsigned turnos = TURNOS_LLAMADAS_FUERA) : libres_(static_cast<int>(turnos)) {}
    class Turno {
    public:
        explicit Turno(CupoLlamadasFuera* c) : cupo_(c) {}
        Turno(Turno&& o) noexcept : cupo_(std::exchange(o.cupo_, nullptr)) {}
        Turno& operator=(Turno&& o) noexcept {
            if (this != &o) {
                if (cupo_) cupo_->libres_.fetch_add(1);
                cupo_ = std::exchange(o.cupo_, nullptr);
            }
            return *this;
        }
        Turno(const Turno&) = delete;
        Turno& operator=(const Turno&) = delete;
        ~Turno() {
            if (cupo_) cupo_->libres_.fetch_add(1);
        }

    private:
        CupoLlamadasFuera* cupo_;
    };
    std::optional<Turno> intentar();

private:
    std::atomic<int> libres_;
};

// Un texto JSON guardado (acordes, secciones) tal como sale en la respuesta:
// leído y vuelto a escribir ("null" si no se lee), y si es una lista con algo.
// `volcable` es false si el volcado falló (la respuesta es entonces "no encontrada").
struct JsonNormalizado {
    std::string json;
    bool lista_con_algo = false;
    bool volcable = true;
};
JsonNormalizado normalizar_json(std::string_view texto);

// Los textos ya normalizados, por su texto guardado: pedir la misma pista una y
// otra vez no vuelve a leer y escribir su análisis. Con un tope de bytes (al
// pasarlo se vacía).
class JsonNormalizados {
public:
    JsonNormalizado normalizar(std::string_view texto);

private:
    static constexpr std::size_t TOPE_BYTES = 4u << 20;
    std::mutex m_;
    std::unordered_map<std::string, JsonNormalizado> hechos_;
    std::size_t bytes_ = 0;
};

struct OpcionesLetras {
    enriquecedor::DireccionesWeb direcciones;
    std::chrono::milliseconds plazo_web{3000};
    std::chrono::milliseconds plazo_traduccion{4000};
};

// Lo que las dos rutas necesitan: el gestor compartido, las direcciones y el cupo.
struct ServicioLetras {
    std::shared_ptr<biblioteca::GestorCompartido> gestor;
    OpcionesLetras opciones;
    std::shared_ptr<CupoLlamadasFuera> cupo = std::make_shared<CupoLlamadasFuera>();
    std::shared_ptr<JsonNormalizados> normalizados = std::make_shared<JsonNormalizados>();
};

// Candidatos de la búsqueda web de la ruta, sin repetidos.
std::vector<std::string> candidatos_artista_letra(std::string_view artista);
std::vector<std::string> candidatos_titulo_letra(std::string_view titulo);

// El cuerpo JSON de cada ruta para esa petición (el texto entero).
std::string responder_letra(ServicioLetras& servicio, std::string_view peticion, std::uint64_t indice_pista);
std::string responder_traduccion(ServicioLetras& servicio, std::string_view peticion);

}  // namespace ridazer::remoto
