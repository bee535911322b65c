/*
 * Maps each ComandoCola alternative to its in-process tag and its name through the variant index,
 * and holds the shared empty text that default TextoCompartido values point to. Both tables follow
 * the declared variant order, so adding or moving an alternative means editing both together; the
 * static checks reject a wrong count or an unordered tag table.
 */
#include "mensajes/comando_cola.h"

#include <array>

namespace ridazer::mensajes {
namespace {

// Etiquetas en el orden declarado de ComandoCola::Valor; 12, 14, 42, 48 y 49 no existen.
constexpr std::array<std::uint8_t, ComandoCola::NUM_VARIANTES> ETIQUETAS = {
    2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
    38, 39, 40, 41, 43, 44, 45, 46, 47, 50, 51, 52, 53, 54, 55, 56};

// Names use the same order as ETIQUETAS: index 34 gives "EmitirLocucion" and tag 38.
constexpr std::array<std::string_view, ComandoCola::NUM_VARIANTES> NOMBRES = {
    "EqBanda", "Karaoke", "Transporte", "Posicion", "AjustarFxVocal", "Pista", "Salida",
    "CambiarCarpeta", "GuardarDigicomTags", "ProcesarDigicomAudio", "ConmutarModoExclusivo",
    "AjustarVolumen", "ConmutarFiltroSubsonico", "ConmutarDither", "ConmutarConvolucionIr",
    "ConmutarResampling", "ConmutarMiniatura", "ConmutarAmbienteLounge",
    "RegularCrossfaderLounge", "ConmutarLowSwapLounge", "ConmutarAutomixLounge",
    "ConmutarCueLounge", "RegularCueMixLounge", "RegularVolumenCueLounge",
    "AjustarIsoladorLounge", "RegularFaderCanalLounge", "RegularPitchDeck",
    "ConmutarKeylockDeck", "AjustarFilterFxLounge", "EjecutarLoopDeck", "TransporteCueDeck",
    "ConmutarModoDobleBandeja", "CargarPistaDeckB", "ControlDeckB", "EmitirLocucion",
    "CortarLocucion", "ConmutarDuckingManual", "ConmutarTopologiaSala",
    "BibliotecaActualizada", "ConmutarAfinador", "CalibrarA4", "CambiarTemperamento",
    "ConfigurarRecintoAcustico", "ConfigurarCircadianoMarkov", "SonarAcordeKarplus",
    "ConmutarCrossfeed", "ConfigurarBacch", "ComandoCd", "ComandoCuePfl", "ConfigurarRuteoCue"};

// Requiring strict increase also rules out duplicate tags.
constexpr bool etiquetas_crecientes() {
    for (std::size_t i = 1; i < ETIQUETAS.size(); ++i)
        if (ETIQUETAS[i] <= ETIQUETAS[i - 1]) return false;
    return ETIQUETAS.front() == 2 && ETIQUETAS.back() == 56;
}
static_assert(ComandoCola::NUM_VARIANTES == 50);
static_assert(etiquetas_crecientes());

// A function-local static shared by every default TextoCompartido, so building one allocates
// nothing and all defaults point to the same string.
const std::shared_ptr<const std::string>& texto_vacio() {
    static const auto vacio = std::make_shared<const std::string>();
    return vacio;
}

}  // namespace

TextoCompartido::TextoCompartido() : p_(texto_vacio()) {}
TextoCompartido::TextoCompartido(std::string texto)
    : p_(std::make_shared<const std::string>(std::move(texto))) {}

// An out-of-range index returns 0, a value no variant uses; for example, index 50 gives 0.
std::uint8_t etiqueta_de_indice(std::size_t indice) {
    return indice < ETIQUETAS.size() ? ETIQUETAS[indice] : 0;
}

// Both methods index the tables directly by the held alternative's position, without the range
// test that etiqueta_de_indice makes.
std::uint8_t ComandoCola::etiqueta() const { return ETIQUETAS[valor.index()]; }
std::string_view ComandoCola::nombre() const { return NOMBRES[valor.index()]; }

}  // namespace ridazer::mensajes
