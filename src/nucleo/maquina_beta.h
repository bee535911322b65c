#pragma once
// MaquinaBeta: la copia propia del lado de la interfaz de los ajustes lounge y
// de los decks que cambia la página (crossfader, cue de auriculares,
// aisladores, pitch, keylock, filtro low-swap, ambiente, automix). La guarda el
// ejecutor junto a los mensajes que envía al motor; el motor no la lee, así que
// nada de lo que suena depende de ella. Sus partes son células con un
// presupuesto de energía de 1.000.000 que el latido cobra.
//
// Miofibrilla: la interfaz de dos piezas de hardware simuladas con el mismo
// modelo de energía (un fader motorizado y un vúmetro balístico).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comun/resultado.h"

namespace ridazer::nucleo {

inline constexpr std::uint64_t ENERGIA_CELULA = 1'000'000;

// Ambiente lounge (un byte); su nombre de variante sale en los registros.
enum class AmbienteLounge : std::uint8_t { CenaIntima = 0, CoctelLounge = 1, LateClub = 2, DegustacionPura = 3 };
std::string_view nombre_ambiente(AmbienteLounge a);
// El modo pedido y su objetivo de sonoridad (LUFS): 0, 1, 2 → −18, −15, −12.5;
// cualquier otro → DegustacionPura con −16.
struct AmbienteElegido {
    AmbienteLounge modo;
    float objetivo_lufs;
};
AmbienteElegido elegir_ambiente(std::uint8_t modo);

// Estado de estiramiento temporal (keylock) de un deck.
struct BuffersEspectrales {
    static constexpr std::size_t VENTANA = 1024;
    static constexpr std::size_t HISTORIA = 8192;
    static constexpr std::size_t BINS = 513;
    std::vector<float> hann;                       // 1.024
    std::vector<std::uint64_t> inversion_bits;     // 1.024: i con sus 10 bits al revés (orden de la FFT)
    std::vector<double> buffer;                    // 1.024
    std::array<std::vector<float>, 4> historias;   // 8.192 cada una
    std::array<std::vector<float>, 4> espectros;   // 513 cada uno
    std::array<std::vector<float>, 4> trabajo;     // 1.024 cada uno
    std::array<std::uint64_t, 4> posiciones{};     // lectura y escritura
    float razon_velocidad = 1.0f;
    bool activo = true;
};
BuffersEspectrales crear_buffers_espectrales();

struct DeckBeta {
    BuffersEspectrales estiramiento;
    std::string clave = "8A (Dm)";
    std::uint64_t energia = ENERGIA_CELULA;
    std::uint32_t contador = 0;
    bool keylock = true;
    bool vivo = true;
};

struct CelulaAmbiente {
    std::uint64_t energia = ENERGIA_CELULA;
    float objetivo_lufs = -15.0f;
    float ganancia = 1.0f;
    bool viva = true;
};

struct CelulaValor {
    std::uint64_t energia = ENERGIA_CELULA;
    std::uint64_t valor = 0;
    bool bandera = true;
};

struct CelulaAislador {
    std::uint64_t energia = ENERGIA_CELULA;
    float graves = 0.0f, medios = 0.0f, agudos = 0.0f;
    bool bandera = true;
};

struct CelulaLimitador {
    std::uint64_t energia = ENERGIA_CELULA;
    float techo_db = -1.0f;
    float techo_lineal = 0.8912509f;
    std::uint32_t contador = 0;
    bool bandera = true;
};

struct CelulaCue {
    std::uint64_t energia = ENERGIA_CELULA;
    float mezcla = 0.0f;
    float volumen = 0.85f;
    bool cue_a = false;
    bool cue_b = true;
    bool viva = true;
};

struct CelulaCrossfader {
    std::uint64_t energia = ENERGIA_CELULA;
    float posicion = 0.0f;
    float tempo_bpm = 120.0f;
    std::uint64_t a = 0, b = 0;
    bool low_swap = true;
    bool viva = true;
};

struct MaquinaBeta {
    DeckBeta deck_a;
    DeckBeta deck_b;
    CelulaAmbiente ambiente;
    CelulaValor tercera;
    CelulaAislador aislador_a;
    CelulaAislador aislador_b;
    CelulaLimitador limitador;
    std::uint64_t reserva = 0;
    CelulaCue cue;
    CelulaCrossfader crossfader;
    std::shared_ptr<std::atomic<bool>> automix;
    std::shared_ptr<std::atomic<std::uint32_t>> automix_segundos;
    AmbienteLounge modo_ambiente = AmbienteLounge::CoctelLounge;

    DeckBeta& deck(std::uint8_t d) { return d == 0 ? deck_a : deck_b; }
    CelulaAislador& aislador(std::uint8_t d) { return d == 0 ? aislador_a : aislador_b; }
    // Keylock de un deck: al apagarlo se vacían sus historias y espectros y sus
    // posiciones vuelven a 0.
    void conmutar_keylock(std::uint8_t d, bool activo);
};

std::unique_ptr<MaquinaBeta> crear_maquina_beta();

// Paso 1 de cada latido: cobra los presupuestos y reinicia las células agotadas.
void cobrar_presupuestos_beta(MaquinaBeta& m);

// ---------------------------------------------------------------------------
class Miofibrilla {
public:
    virtual ~Miofibrilla() = default;
    virtual std::string_view nombre() const = 0;
    // Un paso de física; "Célula en apoptosis" si la célula está muerta.
    virtual comun::ResultadoVacio latir(float dt) = 0;
    virtual std::uint64_t energia() const = 0;
    // Paga un coste del presupuesto (tras recargar); false (y muere) si no alcanza.
    virtual bool consumir(std::uint64_t coste) = 0;
    virtual void purgar() = 0;
    virtual bool esta_viva() const = 0;
};

// Recarga: por debajo del máximo crece 100 sin pasarlo.
std::uint64_t recargar_energia(std::uint64_t energia);

class FaderMotorizado final : public Miofibrilla {
public:
    std::string_view nombre() const override { return "Miofibrilla::FaderMotorizado"; }
    comun::ResultadoVacio latir(float dt) override;
    std::uint64_t energia() const override { return energia_; }
    bool consumir(std::uint64_t coste) override;
    void purgar() override;
    bool esta_viva() const override { return vivo_; }

    std::uint64_t id = 3;
    std::uint64_t energia_ = ENERGIA_CELULA;
    float objetivo = 4.5f;
    float posicion = 2.0f;
    float velocidad = 0.0f;
    float viscosidad = 0.82f;
    bool vivo_ = true;
};

class VumetroBalistico final : public Miofibrilla {
public:
    std::string_view nombre() const override { return "Miofibrilla::VumetroBalistico"; }
    comun::ResultadoVacio latir(float dt) override;
    std::uint64_t energia() const override { return energia_; }
    bool consumir(std::uint64_t coste) override;
    void purgar() override;
    bool esta_viva() const override { return vivo_; }

    std::string canal = "Canal Izquierdo";
    std::uint64_t energia_ = ENERGIA_CELULA;
    float objetivo = 0.85f;
    float aguja = 0.0f;
    float velocidad = 0.0f;
    std::uint32_t reserva = 0;
    bool vivo_ = true;
};

}  // namespace ridazer::nucleo
