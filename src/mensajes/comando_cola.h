#pragma once
// ComandoCola: la orden que cualquier productor (IPC de la página, manejadores
// HTTP, arranque, trabajadores de biblioteca, locuciones, el propio ejecutor)
// entrega al hilo de la interfaz por ColaComandos.
//
// Unión etiquetada cerrada de 50 variantes en orden fijo. La etiqueta de cada
// variante (2 a 56, con huecos) sólo vive dentro del proceso; `etiqueta()` la da.
// El valor es dueño de su carga y se mueve al empujar y al sacar.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ridazer::mensajes {

// Texto compartido: UTF-8 inmutable con cuenta de referencias. Se copia una vez
// del mensaje que lo trae y viaja hasta el ejecutor sin volver a copiarse.
// Nunca es nulo: por omisión es el texto vacío (sin reservar memoria).
class TextoCompartido {
public:
    TextoCompartido();
    explicit TextoCompartido(std::string texto);
    explicit TextoCompartido(std::string_view texto) : TextoCompartido(std::string(texto)) {}
    explicit TextoCompartido(const char* texto) : TextoCompartido(std::string(texto)) {}

    const std::string& str() const { return *p_; }
    std::string_view vista() const { return *p_; }
    const std::string& operator*() const { return *p_; }
    const std::string* operator->() const { return p_.get(); }
    bool empty() const { return p_->empty(); }
    // Cuántos dueños comparten el texto (para comprobar que no se copia).
    long cuenta_referencias() const { return p_.use_count(); }
    const void* direccion() const { return p_.get(); }

    friend bool operator==(const TextoCompartido& a, std::string_view b) { return a.vista() == b; }
    friend bool operator==(const TextoCompartido& a, const TextoCompartido& b) {
        return a.vista() == b.vista();
    }

private:
    std::shared_ptr<const std::string> p_;
};

// Texto estático: siempre uno de los literales que nombra cada variante
// ("play", "pause", ...); apunta al literal, nunca se copia.
using TextoEstatico = std::string_view;

struct ComandoCola {
    struct EqBanda {            // 2
        std::uint64_t banda = 0;
        float ganancia = 0.0f;  // dB
        std::uint8_t canal = 1;
    };
    struct Karaoke {};          // 3
    struct Transporte {         // 4
        TextoEstatico accion;   // "play", "pause", "stop", "next", "prev"
    };
    struct Posicion {           // 5
        double segundos = 0.0;
    };
    struct AjustarFxVocal {     // 6
        float reverb = 0.0f;
        float delay_ms = 0.0f;
        float feedback = 0.0f;
    };
    struct Pista {              // 7
        std::optional<std::int64_t> id;
        std::uint64_t indice = 0;
        std::optional<TextoCompartido> ruta;
    };
    struct Salida {             // 8
        bool movil = false;
    };
    struct CambiarCarpeta {     // 9
        TextoCompartido ruta;
    };
    struct GuardarDigicomTags { // 10
        std::uint64_t indice = 0;
        TextoCompartido titulo;
        TextoCompartido artista;
        TextoCompartido album;
        // Id de la pista en la base: manda sobre `indice` (la posición de la
        // página no tiene por qué coincidir con la de la lista activa).
        std::optional<std::int64_t> id;
    };
    struct ProcesarDigicomAudio {  // 11
        TextoCompartido operacion;
    };
    struct ConmutarModoExclusivo {  // 13
        bool activo = false;
    };
    struct AjustarVolumen {     // 15
        float volumen = 1.0f;
    };
    struct ConmutarFiltroSubsonico {  // 16
        bool activo = false;
    };
    struct ConmutarDither {     // 17
        bool activo = false;
    };
    struct ConmutarConvolucionIr {  // 18
        std::uint8_t perfil = 0;
        bool activo = false;
    };
    struct ConmutarResampling { // 19
        std::uint8_t modo = 0;
    };
    struct ConmutarMiniatura {  // 20
        bool activo = false;
    };
    struct ConmutarAmbienteLounge {  // 21
        std::uint8_t modo = 0;
    };
    struct RegularCrossfaderLounge {  // 22
        float posicion = 0.0f;
    };
    struct ConmutarLowSwapLounge {  // 23
        bool activo = false;
    };
    struct ConmutarAutomixLounge {  // 24
        bool activo = false;
    };
    struct ConmutarCueLounge {  // 25
        std::uint8_t deck = 0;  // 0 deck A; otro valor, deck B
        bool activo = false;
    };
    struct RegularCueMixLounge {  // 26
        float mix = 0.0f;
    };
    struct RegularVolumenCueLounge {  // 27
        float volumen = 0.0f;
    };
    struct AjustarIsoladorLounge {  // 28
        float graves = 0.0f;
        float medios = 0.0f;
        float agudos = 0.0f;
        std::uint8_t deck = 0;
    };
    struct RegularFaderCanalLounge {  // 29
        float nivel = 0.0f;
        std::uint8_t deck = 0;
    };
    struct RegularPitchDeck {   // 30
        float pitch = 0.0f;     // % de cambio de tempo
        std::uint8_t deck = 0;
    };
    struct ConmutarKeylockDeck {  // 31
        std::uint8_t deck = 0;
        bool activo = false;
    };
    struct AjustarFilterFxLounge {  // 32
        float corte = 0.0f;     // -1..1: <0 paso bajo, >0 paso alto, 0 sin filtro
        std::uint8_t deck = 0;
    };
    struct EjecutarLoopDeck {   // 33
        TextoCompartido accion;  // "in", "reloop", ...
        std::uint8_t deck = 0;
    };
    struct TransporteCueDeck {  // 34
        std::uint8_t deck = 0;
    };
    struct ConmutarModoDobleBandeja {  // 35
        bool activo = false;
    };
    struct CargarPistaDeckB {   // 36: como Pista
        std::optional<std::int64_t> id;
        std::uint64_t indice = 0;
        std::optional<TextoCompartido> ruta;
    };
    struct ControlDeckB {       // 37
        TextoEstatico accion;   // "play", "pause", "stop", "seek"
        std::optional<double> segundos;
    };
    struct EmitirLocucion {     // 38
        std::vector<float> muestras;    // estéreo intercalado
        std::uint32_t frecuencia_hz = 0;  // a la que se hizo; 0: la de la salida
    };
    struct CortarLocucion {};   // 39
    struct ConmutarDuckingManual {  // 40
        bool activo = false;
    };
    struct ConmutarTopologiaSala {  // 41
        float vol_zona_b = 1.0f;
        std::uint8_t modo = 0;  // 0 estéreo, 1 suma mono, 2 dos zonas
    };
    struct BibliotecaActualizada {  // 43
        TextoCompartido json;
    };
    struct ConmutarAfinador {   // 44
        bool activo = false;
    };
    struct CalibrarA4 {         // 45
        double a4_hz = 440.0;
    };
    struct CambiarTemperamento {  // 46
        std::uint8_t temperamento_id = 0;
    };
    struct ConfigurarRecintoAcustico {  // 47
        float rt60 = 0.0f;
        float mix = 0.0f;
        float damping = 0.0f;
        std::uint8_t tipo = 0;
    };
    struct ConfigurarCircadianoMarkov {  // 50
        float entropia_objetivo = 0.0f;  // bits
        std::uint8_t cuadrante_id = 255;  // 255: ninguno
        bool activo = false;
    };
    struct SonarAcordeKarplus { // 51
        std::vector<double> frecuencias;  // Hz, puede ir vacía
        float rasgueo_ms = 0.0f;
        std::uint8_t modo_articulacion = 0;  // 0 rasgueo, 1 arpegio, 2 bloque
        std::uint8_t perfil_cuerpo = 0;
    };
    struct ConmutarCrossfeed {  // 52
        std::uint8_t modo = 0;
    };
    struct ConfigurarBacch {    // 53
        float angulo = 0.0f;    // grados
        float distancia = 0.0f; // m
        float gamma = 0.0f;     // dB
    };
    struct ComandoCd {          // 54
        std::uint8_t operacion = 0;  // 0 expulsar, 1 leer y mostrar
    };
    struct ComandoCuePfl {      // 55
        std::optional<double> seek_s;
        std::optional<std::string> ruta;
        TextoEstatico accion;   // "play", "stop", "seek"
        std::int64_t pista_id = -1;
    };
    struct ConfigurarRuteoCue { // 56
        float vol = 1.0f;
        float mix = 0.5f;
        std::uint8_t modo = 0;
    };

    // Orden declarado: el de las etiquetas.
    using Valor = std::variant<
        EqBanda, Karaoke, Transporte, Posicion, AjustarFxVocal, Pista, Salida, CambiarCarpeta,
        GuardarDigicomTags, ProcesarDigicomAudio, ConmutarModoExclusivo, AjustarVolumen,
        ConmutarFiltroSubsonico, ConmutarDither, ConmutarConvolucionIr, ConmutarResampling,
        ConmutarMiniatura, ConmutarAmbienteLounge, RegularCrossfaderLounge, ConmutarLowSwapLounge,
        ConmutarAutomixLounge, ConmutarCueLounge, RegularCueMixLounge, RegularVolumenCueLounge,
        AjustarIsoladorLounge, RegularFaderCanalLounge, RegularPitchDeck, ConmutarKeylockDeck,
        AjustarFilterFxLounge, EjecutarLoopDeck, TransporteCueDeck, ConmutarModoDobleBandeja,
        CargarPistaDeckB, ControlDeckB, EmitirLocucion, CortarLocucion, ConmutarDuckingManual,
        ConmutarTopologiaSala, BibliotecaActualizada, ConmutarAfinador, CalibrarA4,
        CambiarTemperamento, ConfigurarRecintoAcustico, ConfigurarCircadianoMarkov,
        SonarAcordeKarplus, ConmutarCrossfeed, ConfigurarBacch, ComandoCd, ComandoCuePfl,
        ConfigurarRuteoCue>;

    static constexpr std::size_t NUM_VARIANTES = std::variant_size_v<Valor>;

    Valor valor;

    template <class V, class = std::enable_if_t<std::is_constructible_v<Valor, V&&> &&
                                                !std::is_same_v<std::decay_t<V>, ComandoCola>>>
    ComandoCola(V&& v) : valor(std::forward<V>(v)) {}

    // Etiqueta de la variante (2..56).
    std::uint8_t etiqueta() const;
    // Nombre de la variante ("EqBanda", "ComandoCuePfl", ...), para registros y pruebas.
    std::string_view nombre() const;

    template <class V>
    bool es() const { return std::holds_alternative<V>(valor); }
    template <class V>
    const V* como() const { return std::get_if<V>(&valor); }
    template <class V>
    V* como() { return std::get_if<V>(&valor); }
};

// Etiqueta de la variante número `indice` en el orden declarado (0 si no existe).
std::uint8_t etiqueta_de_indice(std::size_t indice);

}  // namespace ridazer::mensajes
