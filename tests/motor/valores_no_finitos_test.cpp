// Valores enormes, negativos, NaN e infinitos en cada mensaje del motor que
// lleva un número de coma flotante (y en las muestras de una locución y de una
// pista): la salida sigue siendo finita y, cuando los valores vuelven a ser
// normales, vuelve a ser exactamente la de un motor gemelo que nunca los vio.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "muestras_prueba.h"
#include "motor/motor_audio_realtime/motor.h"

using namespace ridazer::motor;
using ridazer::mensajes::ComandoMotor;
using C = ComandoMotor;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr std::size_t BLOQUE = 4096;

// Ruido a −12 dBFS con la muestra 1.000 no finita: también una pista puede traerlas.
std::shared_ptr<prueba::MuestrasEnVector> ruido(std::size_t cuadros, std::uint32_t semilla, bool con_nan) {
    std::vector<float> m(2 * cuadros);
    std::uint32_t s = semilla;
    for (float& v : m) {
        s = s * 1664525u + 1013904223u;
        v = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    if (con_nan) {
        m[2000] = NaN;
        m[2003] = Inf;
    }
    return std::make_shared<prueba::MuestrasEnVector>(std::move(m));
}

struct Motor {
    std::optional<ConsumidorAnillo> principal, cue;
    std::shared_ptr<EstadoMotorAudio> estado = std::make_shared<EstadoMotorAudio>();
    std::unique_ptr<MotorAudio> motor;

    Motor() {
        ContextoMotor ctx;
        auto [pp, kp] = crear_anillo_lockfree(65536);
        auto [pc, kc] = crear_anillo_lockfree(65536);
        ctx.anillo_principal.emplace(std::move(pp));
        ctx.anillo_cue.emplace(std::move(pc));
        principal.emplace(std::move(kp));
        cue.emplace(std::move(kc));
        ctx.cue_abierta = true;
        ctx.tasa_dispositivo = 48000;
        motor = std::make_unique<MotorAudio>(std::move(ctx), estado);
        motor->arrancar_precarga();
    }
    // Un bloque: lo que salió por el anillo principal y por el cue.
    std::pair<std::vector<float>, std::vector<float>> bloque() {
        motor->renderizar_bloque(BLOQUE);
        motor->publicar();
        std::vector<float> a(BLOQUE), b(BLOQUE);
        a.resize(principal->extraer(a));
        b.resize(cue->extraer(b));
        return {a, b};
    }
};

using Mensajes = std::vector<ComandoMotor>;

struct Caso {
    std::string nombre;
    Mensajes preparar;  // a los dos motores
    Mensajes absurdo;   // sólo al que los sufre
    Mensajes gemelo;    // lo que recibe el gemelo en su lugar
    Mensajes normal;    // a los dos, después
};

bool todo_finito(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x) || std::fabs(x) > 1.0f) return false;
    return true;
}

}  // namespace

TEST(ValoresNoFinitos, CadaMensajeConComaFlotanteSeRecupera) {
    const std::vector<float> absurdos = {NaN, Inf, -Inf, 1e30f, -1e30f, -5.0f};
    const Mensajes doble = {C::DobleBandeja{true}};
    const Mensajes cue = {C::ConfigurarCue{1.0f, 0.5f, 2}};

    std::vector<Caso> casos;
    // Un caso por valor absurdo de cada campo: f(v) da los mensajes con ese
    // valor; f(normal) los que lo devuelven a su sitio.
    auto por_valor = [&](std::string nombre, Mensajes preparar, std::function<Mensajes(float)> f, float normal,
                         Mensajes despues = {}) {
        for (float v : absurdos) {
            Mensajes n = f(normal);
            n.insert(n.end(), despues.begin(), despues.end());
            casos.push_back({nombre + "(" + std::to_string(v) + ")", preparar, f(v), f(normal), n});
        }
    };
    const Mensajes volver = {C::Posicionar{1.0}, C::Reproducir{}};
    por_valor("Volumen", {}, [](float v) { return Mensajes{C::Volumen{v}}; }, 1.0f);
    por_valor("Posicionar", {}, [](float v) { return Mensajes{C::Posicionar{double(v)}}; }, 1.0f, {C::Reproducir{}});
    por_valor("BandaEq", {}, [](float v) { return Mensajes{C::BandaEq{4, v, false}}; }, 0.0f);
    por_valor("FxVocal", {}, [](float v) { return Mensajes{C::FxVocal{v, v, v}}; }, 0.2f);
    // La sala guarda su cola: apagarla (que la vacía) y volver a encenderla
    // deja a los dos motores en el mismo punto.
    por_valor("RecintoFdn", {}, [](float v) { return Mensajes{C::RecintoFdn{v, v, v, 2}}; }, 1.0f,
              {C::RecintoFdn{0.0f, 0.0f, 0.0f, 0}, C::RecintoFdn{1.0f, 1.0f, 1.0f, 2}});
    por_valor("TopologiaSala", {}, [](float v) { return Mensajes{C::TopologiaSala{v, 1}}; }, 1.0f);
    por_valor("ParametrosEspaciales", {}, [](float v) { return Mensajes{C::ParametrosEspaciales{v, v, v}}; }, 30.0f);
    por_valor("PitchDeck A", {}, [](float v) { return Mensajes{C::PitchDeck{v, 0}}; }, 0.0f, volver);
    por_valor("FiltroFxDeck A", {}, [](float v) { return Mensajes{C::FiltroFxDeck{v, 0}}; }, 0.0f);
    por_valor("Crossfader", doble, [](float v) { return Mensajes{C::Crossfader{v}}; }, 0.0f);
    por_valor("FaderCanal", doble, [](float v) { return Mensajes{C::FaderCanal{v, 0}}; }, 1.0f);
    por_valor("IsoladorDeck", doble, [](float v) { return Mensajes{C::IsoladorDeck{v, -v, v, 0}}; }, 0.0f);
    por_valor("TransporteDeckB", doble,
              [](float v) { return Mensajes{C::TransporteDeckB{double(v), "seek"}}; }, 1.0f);
    por_valor("ConfigurarCue", cue, [](float v) { return Mensajes{C::ConfigurarCue{v, v, 2}}; }, 0.5f);
    por_valor("CuePfl", cue, [](float v) { return Mensajes{C::CuePfl{double(v), std::nullopt, C::texto("seek"), 0}}; },
              1.0f, {C::CuePfl{std::nullopt, std::nullopt, C::texto("play"), 0}});
    for (float v : absurdos) {
        // Una locución con muestras absurdas frente a una de silencio de la misma longitud.
        std::vector<float> mala(2 * 4800, v), buena(2 * 4800, 0.0f);
        mala[7] = NaN;
        casos.push_back({"ReproducirLocucion(" + std::to_string(v) + ")", {}, {C::ReproducirLocucion{mala}},
                         {C::ReproducirLocucion{buena}}, {}});
    }

    // Las tres pistas son las mismas en cada caso (el motor sólo las lee): se hacen una vez.
    const auto a = ruido(48000 * 12, 7, true), b = ruido(48000 * 12, 8, false), q = ruido(48000 * 12, 9, false);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Motor sufre, gemelo;
        for (Motor* m : {&sufre, &gemelo}) {
            m->motor->instalar_con_datos(nullptr, prueba::datos_con(a, 48000), 0, 1, DESTINO_DECK_A);
            m->motor->instalar_con_datos(nullptr, prueba::datos_con(b, 48000), 0, 2, DESTINO_DECK_B);
            m->motor->instalar_con_datos(nullptr, prueba::datos_con(q, 48000), 0, 3, DESTINO_CUE);
            m->motor->aplicar(C::Dither{false});
            // Fuera de los casos de doble bandeja, el deck A solo por el camino bit-perfect.
            if (c.preparar.empty() || !c.preparar[0].es<C::DobleBandeja>()) m->motor->aplicar(C::DobleBandeja{false});
            for (const auto& x : c.preparar) m->motor->aplicar(x);
            m->bloque();
        }
        for (const auto& x : c.absurdo) sufre.motor->aplicar(x);
        for (const auto& x : c.gemelo) gemelo.motor->aplicar(x);
        for (int i = 0; i < 6; ++i) {
            auto [p, k] = sufre.bloque();
            gemelo.bloque();
            ASSERT_TRUE(todo_finito(p) && todo_finito(k)) << "bloque " << i;
        }
        const auto& e = *sufre.estado;
        for (float x : {e.pico_l.load(), e.pico_r.load(), e.graves.load(), e.medios.load(), e.agudos.load(),
                        e.tiempo.load(), e.deck_b_tiempo.load(), e.cue_tiempo.load(), e.crossfader.load(),
                        e.vol_zona_b.load()})
            EXPECT_TRUE(std::isfinite(x));

        for (Motor* m : {&sufre, &gemelo})
            for (const auto& x : c.normal) m->motor->aplicar(x);
        // El volumen vuelve deslizándose: un segundo basta para llegar exacto.
        for (int i = 0; i < 24; ++i) {
            sufre.bloque();
            gemelo.bloque();
        }
        for (int i = 0; i < 4; ++i) {
            auto [p1, k1] = sufre.bloque();
            auto [p2, k2] = gemelo.bloque();
            ASSERT_EQ(p1.size(), BLOQUE);
            ASSERT_EQ(p1, p2) << "bloque " << i;
            ASSERT_EQ(k1, k2) << "bloque " << i;
        }
    }
}

// Una muestra no finita en la entrada de la cadena no se queda en ninguno de
// sus estados recursivos: el subsónico, los estantes de sonoridad y el dither
// siguen dando números después.
TEST(ValoresNoFinitos, LaCadenaNoGuardaUnaMuestraNoFinita) {
    CadenaDsp cadena(48000);
    cadena.fijar_subsonico(true);
    cadena.fijar_volumen(0.5f);
    cadena.fijar_dither(true);
    for (float malo : {NaN, Inf, -Inf}) {
        float l = malo, r = 0.25f;
        cadena.procesar(l, r, 1.0f, false);
        EXPECT_LE(std::fabs(l), 1e-6f);  // silencio (con el dither encima)
        EXPECT_LE(std::fabs(r), 1e-6f);
        for (int i = 0; i < 100; ++i) {
            float x = 0.1f, y = -0.1f;
            cadena.procesar(x, y, 1.0f, false);
            ASSERT_TRUE(std::isfinite(x) && std::isfinite(y));
        }
        EXPECT_TRUE(std::isfinite(cadena.subsonico().estado[0]));
    }
    Biquad bq;
    bq.activo = true;
    disenar_biquad(bq, TipoBiquad::PasoBajo, 1000.0f, 0.0f, 0.7f, 48000.0);
    EXPECT_EQ(bq.procesar(NaN, 0), 0.0);
    EXPECT_TRUE(std::isfinite(bq.procesar(0.5, 0)));
    EXPECT_NE(bq.estado[0], 0.0);  // el estado sigue trabajando con números
}
