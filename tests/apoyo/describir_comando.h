/*
 * Turns each ComandoCola into a comparable string of the form name{field,field,...}, so test
 * tables can compare commands as text. The d overloads convert individual field types into text,
 * and describir picks the fields to print for each variant alternative through std::visit, then
 * joins them with the command's name.
 */
#pragma once
// Forma de texto de un ComandoCola para comparar en las tablas de pruebas.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "mensajes/comando_cola.h"

namespace ridazer::pruebas {

using mensajes::ComandoCola;
using mensajes::TextoCompartido;

inline std::string d(bool v) { return v ? "true" : "false"; }
inline std::string d(float v) { return fmt::format("{}", v); }
inline std::string d(double v) { return fmt::format("{}", v); }
// Written out as a number, so a uint8_t field prints its value rather than a character.
inline std::string d(std::uint8_t v) { return std::to_string(v); }
inline std::string d(std::uint64_t v) { return std::to_string(v); }
inline std::string d(std::int64_t v) { return std::to_string(v); }
// Strings are wrapped in double quotes with no escaping, so a quote inside the value appears as
// is.
inline std::string d(std::string_view v) { return "\"" + std::string(v) + "\""; }
inline std::string d(const std::string& v) { return d(std::string_view(v)); }
inline std::string d(const TextoCompartido& v) { return d(v.vista()); }
// A vector of doubles is printed in full, for example [1,2.5]; a vector of floats (248) prints
// only its size, such as n=4800, which keeps large sample buffers out of the text.
inline std::string d(const std::vector<double>& v) { return fmt::format("[{}]", fmt::join(v, ",")); }
inline std::string d(const std::vector<float>& v) { return fmt::format("n={}", v.size()); }
template <class T>
std::string d(const std::optional<T>& v) {
    // An empty optional prints as "-", and a filled one prints whatever d produces for the value
    // inside.
    return v ? d(*v) : std::string("-");
}

inline std::string describir(const ComandoCola& c) {
    using C = ComandoCola;
    const std::string n(c.nombre());
    // Takes the field strings already formatted and joins them after the name. For a name N,
    // f("1","0.5") yields N{1,0.5}, and f() with no fields yields N{}.
    auto f = [&](auto... campos) {
        std::string s = n + "{";
        bool primero = true;
        ((s += (primero ? "" : ","), s += campos, primero = false), ...);
        return s + "}";
    };
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Each branch picks an alternative by its exact decayed type and lists that
            // alternative's fields in a fixed order. An alternative not matched here falls through
            // to the final branch.
            if constexpr (std::is_same_v<T, C::EqBanda>) return f(d(v.banda), d(v.ganancia), d(v.canal));
            else if constexpr (std::is_same_v<T, C::Karaoke> || std::is_same_v<T, C::CortarLocucion>) return f();
            else if constexpr (std::is_same_v<T, C::Transporte>) return f(d(v.accion));
            else if constexpr (std::is_same_v<T, C::Posicion>) return f(d(v.segundos));
            else if constexpr (std::is_same_v<T, C::AjustarFxVocal>) return f(d(v.reverb), d(v.delay_ms), d(v.feedback));
            else if constexpr (std::is_same_v<T, C::Pista> || std::is_same_v<T, C::CargarPistaDeckB>) return f(d(v.id), d(v.indice), d(v.ruta));
            else if constexpr (std::is_same_v<T, C::Salida>) return f(d(v.movil));
            else if constexpr (std::is_same_v<T, C::CambiarCarpeta>) return f(d(v.ruta));
            else if constexpr (std::is_same_v<T, C::GuardarDigicomTags>) return f(d(v.indice), d(v.titulo), d(v.artista), d(v.album), d(v.id));
            else if constexpr (std::is_same_v<T, C::ProcesarDigicomAudio>) return f(d(v.operacion));
            else if constexpr (std::is_same_v<T, C::AjustarVolumen> || std::is_same_v<T, C::RegularVolumenCueLounge>) return f(d(v.volumen));
            else if constexpr (std::is_same_v<T, C::ConmutarConvolucionIr>) return f(d(v.perfil), d(v.activo));
            else if constexpr (std::is_same_v<T, C::ConmutarResampling> || std::is_same_v<T, C::ConmutarAmbienteLounge> ||
                               std::is_same_v<T, C::ConmutarCrossfeed>) return f(d(v.modo));
            else if constexpr (std::is_same_v<T, C::RegularCrossfaderLounge>) return f(d(v.posicion));
            else if constexpr (std::is_same_v<T, C::ConmutarCueLounge> || std::is_same_v<T, C::ConmutarKeylockDeck>) return f(d(v.deck), d(v.activo));
            else if constexpr (std::is_same_v<T, C::RegularCueMixLounge>) return f(d(v.mix));
            else if constexpr (std::is_same_v<T, C::AjustarIsoladorLounge>) return f(d(v.graves), d(v.medios), d(v.agudos), d(v.deck));
            else if constexpr (std::is_same_v<T, C::RegularFaderCanalLounge>) return f(d(v.nivel), d(v.deck));
            else if constexpr (std::is_same_v<T, C::RegularPitchDeck>) return f(d(v.pitch), d(v.deck));
            else if constexpr (std::is_same_v<T, C::AjustarFilterFxLounge>) return f(d(v.corte), d(v.deck));
            else if constexpr (std::is_same_v<T, C::EjecutarLoopDeck>) return f(d(v.accion), d(v.deck));
            else if constexpr (std::is_same_v<T, C::TransporteCueDeck>) return f(d(v.deck));
            else if constexpr (std::is_same_v<T, C::ControlDeckB>) return f(d(v.accion), d(v.segundos));
            else if constexpr (std::is_same_v<T, C::EmitirLocucion>) return f(d(v.muestras));
            else if constexpr (std::is_same_v<T, C::ConmutarTopologiaSala>) return f(d(v.vol_zona_b), d(v.modo));
            else if constexpr (std::is_same_v<T, C::BibliotecaActualizada>) return f(d(v.json));
            else if constexpr (std::is_same_v<T, C::CalibrarA4>) return f(d(v.a4_hz));
            else if constexpr (std::is_same_v<T, C::CambiarTemperamento>) return f(d(v.temperamento_id));
            else if constexpr (std::is_same_v<T, C::ConfigurarRecintoAcustico>) return f(d(v.rt60), d(v.mix), d(v.damping), d(v.tipo));
            else if constexpr (std::is_same_v<T, C::ConfigurarCircadianoMarkov>) return f(d(v.entropia_objetivo), d(v.cuadrante_id), d(v.activo));
            else if constexpr (std::is_same_v<T, C::SonarAcordeKarplus>) return f(d(v.frecuencias), d(v.rasgueo_ms), d(v.modo_articulacion), d(v.perfil_cuerpo));
            else if constexpr (std::is_same_v<T, C::ConfigurarBacch>) return f(d(v.angulo), d(v.distancia), d(v.gamma));
            else if constexpr (std::is_same_v<T, C::ComandoCd>) return f(d(v.operacion));
            else if constexpr (std::is_same_v<T, C::ComandoCuePfl>) return f(d(v.seek_s), d(v.ruta), d(v.accion), d(v.pista_id));
            else if constexpr (std::is_same_v<T, C::ConfigurarRuteoCue>) return f(d(v.vol), d(v.mix), d(v.modo));
            else return f(d(v.activo));  // las variantes de una sola bandera
        },
        c.valor);
}

}  // namespace ridazer::pruebas
