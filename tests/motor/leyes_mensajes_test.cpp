// Lo que el motor hace con los valores de sus mensajes: los recortes de cada
// mensaje y las leyes que derivan de ellos.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "motor/motor_audio_realtime/leyes_mensajes.h"

using namespace ridazer::motor;
using ridazer::mensajes::ComandoMotor;
using C = ComandoMotor;

namespace {
// Input for the NaN cases. Depending on the message, a NaN field is either kept as NaN (fx, zone
// B, spatial, EQ band) or replaced with 0 (volume, crossfader, cue, deck filter).
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Compara dos floats tratando NaN como igual a NaN.
bool igual(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
}  // namespace

// Todos los recortes de los mensajes, como una tabla: mensaje de entrada →
// campos tal como el motor los aplica.
TEST(LeyesMensajes, RecortesDeLosMensajes) {
    // A table row. `campos` pulls the fields that `limitar` may touch out of the clamped message
    // as floats. Integer fields such as profile, preset and mode are converted to float so one
    // comparison loop serves every message type.
    struct Caso {
        const char* nombre;
        ComandoMotor entrada;
        std::function<std::vector<float>(const ComandoMotor&)> campos;
        std::vector<float> esperado;
    };
    auto fx = [](const ComandoMotor& c) {
        auto& m = c.como<C::FxVocal>();
        return std::vector<float>{m.reverb, m.delay_ms, m.feedback};
    };
    auto vol = [](const ComandoMotor& c) { return std::vector<float>{c.como<C::Volumen>().valor}; };
    auto fir = [](const ComandoMotor& c) { return std::vector<float>{float(c.como<C::ConvolucionIr>().perfil)}; };
    auto fdn = [](const ComandoMotor& c) { return std::vector<float>{float(c.como<C::RecintoFdn>().preset)}; };
    auto res = [](const ComandoMotor& c) { return std::vector<float>{float(c.como<C::ModoResampling>().modo)}; };
    auto xf = [](const ComandoMotor& c) { return std::vector<float>{c.como<C::Crossfader>().valor}; };
    auto fad = [](const ComandoMotor& c) { return std::vector<float>{c.como<C::FaderCanal>().valor}; };
    auto top = [](const ComandoMotor& c) { return std::vector<float>{c.como<C::TopologiaSala>().vol_zona_b}; };
    auto esp = [](const ComandoMotor& c) { return std::vector<float>{float(c.como<C::ModoEspacial>().modo)}; };
    auto par = [](const ComandoMotor& c) {
        auto& m = c.como<C::ParametrosEspaciales>();
        return std::vector<float>{m.angulo, m.distancia, m.gamma};
    };
    auto cue = [](const ComandoMotor& c) {
        auto& m = c.como<C::ConfigurarCue>();
        return std::vector<float>{m.volumen, m.mezcla, float(m.modo)};
    };
    auto iso = [](const ComandoMotor& c) {
        auto& m = c.como<C::IsoladorDeck>();
        return std::vector<float>{m.graves, m.medios, m.agudos};
    };

    auto eq = [](const ComandoMotor& c) { return std::vector<float>{c.como<C::BandaEq>().ganancia}; };
    auto ffx = [](const ComandoMotor& c) { return std::vector<float>{c.como<C::FiltroFxDeck>().valor}; };

    std::vector<Caso> casos;
    casos.push_back({"fx dentro", C::FxVocal{0.4f, 220.0f, 0.32f}, fx, {0.4f, 220.0f, 0.32f}});
    // Above range, each fx field is capped separately: reverb 1.5 becomes 1, delay 5000 becomes
    // 1000, feedback 0.9 becomes 0.85.
    casos.push_back({"fx por arriba", C::FxVocal{1.5f, 5000.0f, 0.9f}, fx, {1.0f, 1000.0f, 0.85f}});
    // Below range: reverb -1 becomes 0, delay 1 becomes 10 ms, feedback -0.2 becomes 0.
    casos.push_back({"fx por abajo", C::FxVocal{-1.0f, 1.0f, -0.2f}, fx, {0.0f, 10.0f, 0.0f}});
    casos.push_back({"fx NaN", C::FxVocal{NaN, NaN, NaN}, fx, {NaN, NaN, NaN}});
    casos.push_back({"volumen alto", C::Volumen{1.7f}, vol, {1.0f}});
    casos.push_back({"volumen negativo", C::Volumen{-0.5f}, vol, {0.0f}});
    casos.push_back({"volumen NaN", C::Volumen{NaN}, vol, {0.0f}});
    // An out-of-range IR profile resets to 0 instead of being capped. 5 and 9 both become 0, while
    // 4 is kept.
    casos.push_back({"perfil 9", C::ConvolucionIr{true, 9}, fir, {0.0f}});
    casos.push_back({"perfil 5", C::ConvolucionIr{true, 5}, fir, {0.0f}});
    casos.push_back({"perfil 4", C::ConvolucionIr{true, 4}, fir, {4.0f}});
    // The same reset rule applies to the room preset (6 kept, 7 becomes 0), resampling mode (2
    // kept, 3 becomes 0) and spatial mode (4 kept, 5 becomes 0).
    casos.push_back({"sala 6", C::RecintoFdn{1.0f, 0.3f, 0.5f, 6}, fdn, {6.0f}});
    casos.push_back({"sala 7", C::RecintoFdn{1.0f, 0.3f, 0.5f, 7}, fdn, {0.0f}});
    casos.push_back({"resampling 2", C::ModoResampling{2}, res, {2.0f}});
    casos.push_back({"resampling 3", C::ModoResampling{3}, res, {0.0f}});
    casos.push_back({"crossfader 1.3", C::Crossfader{1.3f}, xf, {1.0f}});
    casos.push_back({"crossfader NaN", C::Crossfader{NaN}, xf, {0.0f}});
    casos.push_back({"fader -2", C::FaderCanal{-2.0f, 1}, fad, {0.0f}});
    // Zone B level is capped at 2, so 3 becomes 2. NaN is left untouched.
    casos.push_back({"zona B 3", C::TopologiaSala{3.0f, 1}, top, {2.0f}});
    casos.push_back({"zona B NaN", C::TopologiaSala{NaN, 1}, top, {NaN}});
    casos.push_back({"espacial 5", C::ModoEspacial{5}, esp, {0.0f}});
    casos.push_back({"espacial 4", C::ModoEspacial{4}, esp, {4.0f}});
    // Each spatial field is bounded separately: angle to 10..90, distance to 0.5..6, gamma to
    // 2..12. Both this row and the next hit one end of each range.
    casos.push_back({"espaciales fuera", C::ParametrosEspaciales{200.0f, 0.1f, 20.0f}, par, {90.0f, 0.5f, 12.0f}});
    casos.push_back({"espaciales bajos", C::ParametrosEspaciales{1.0f, 9.0f, 0.0f}, par, {10.0f, 6.0f, 2.0f}});
    casos.push_back({"espaciales NaN", C::ParametrosEspaciales{NaN, NaN, NaN}, par, {NaN, NaN, NaN}});
    // Cue volume is capped at 2 and mix floored at 0. Mode 2 passes unchanged.
    casos.push_back({"cue 3 y -1", C::ConfigurarCue{3.0f, -1.0f, 2}, cue, {2.0f, 0.0f, 2.0f}});
    casos.push_back({"cue NaN", C::ConfigurarCue{NaN, NaN, 0}, cue, {0.0f, 0.0f, 0.0f}});
    casos.push_back({"aislador dentro", C::IsoladorDeck{-60.0f, 12.0f, -48.0f, 0}, iso, {-60.0f, 12.0f, -48.0f}});
    // The isolator range is -96..24 dB, and +Inf is capped like any large value. In the next row
    // NaN becomes 0 while -Inf becomes -96.
    casos.push_back({"aislador absurdo", C::IsoladorDeck{-1e30f, 99.0f, Inf, 0}, iso, {-96.0f, 24.0f, 24.0f}});
    casos.push_back({"aislador NaN", C::IsoladorDeck{NaN, -Inf, NaN, 1}, iso, {0.0f, -96.0f, 0.0f}});
    // An EQ band gain of 1e9 is capped at 24. NaN and -Inf in the next two rows pass through
    // unchanged.
    casos.push_back({"banda EQ", C::BandaEq{3, 1e9f, false}, eq, {24.0f}});
    casos.push_back({"banda EQ NaN", C::BandaEq{3, NaN, true}, eq, {NaN}});
    casos.push_back({"banda EQ -inf", C::BandaEq{3, -Inf, true}, eq, {-Inf}});
    casos.push_back({"filtro deck NaN", C::FiltroFxDeck{NaN, 0}, ffx, {0.0f}});
    casos.push_back({"filtro deck -inf", C::FiltroFxDeck{-Inf, 1}, ffx, {-1.0f}});

    for (auto& c : casos) {
        // Each row clamps a copy, so the table's input stays as written for the failure message.
        ComandoMotor m = c.entrada;
        limitar(m);
        auto visto = c.campos(m);
        // If an extractor returns the wrong number of fields, this stops the test before the index
        // loop reads past the shorter vector.
        ASSERT_EQ(visto.size(), c.esperado.size()) << c.nombre;
        for (std::size_t i = 0; i < visto.size(); ++i)
            EXPECT_TRUE(igual(visto[i], c.esperado[i])) << c.nombre << " campo " << i << ": " << visto[i];
    }
}

TEST(LeyesMensajes, DerivadosDeTonoFiltroYSala) {
    struct CasoPitch { float porcentaje; double razon; };
    // The expected ratios match 1 + percent/100 kept within 0.5..2. For example, 8 % gives 1.08,
    // 150 % is held at 2 and -80 % at 0.5. NaN gives the neutral 1.0.
    for (auto c : {CasoPitch{150, 2.0}, CasoPitch{-80, 0.5}, CasoPitch{8, 1.08}, CasoPitch{0, 1.0}, CasoPitch{NaN, 1.0}})
        EXPECT_NEAR(razon_pitch(c.porcentaje), c.razon, 1e-6) << c.porcentaje;

    using T = FiltroFx::Tipo;
    struct CasoFx { float valor; T tipo; double hz; };
    // Inputs of ±0.03 fall in a dead zone that turns the filter off. Values past ±1 stay at the
    // end frequencies, 200 Hz and 4000 Hz. The 0.5 row lands on √(20·4000) ≈ 282.84 Hz and the
    // -0.5 row on √(200·18000) ≈ 1897.37 Hz.
    const CasoFx fx[] = {{0.03f, T::Apagado, 0}, {-0.03f, T::Apagado, 0}, {0.5f, T::PasoAlto, 282.84},
                         {-0.5f, T::PasoBajo, 1897.37}, {-1.0f, T::PasoBajo, 200.0}, {-3.0f, T::PasoBajo, 200.0}, {NaN, T::Apagado, 0},
                         {1.0f, T::PasoAlto, 4000.0}, {2.0f, T::PasoAlto, 4000.0}};
    for (auto c : fx) {
        auto f = filtro_fx_deck(c.valor);
        EXPECT_EQ(f.tipo, c.tipo) << c.valor;
        // Frequency is only compared for active filters, because a filter that is off carries no
        // meaningful frequency.
        if (c.tipo != T::Apagado) {
            EXPECT_NEAR(f.frecuencia, c.hz, 0.05) << c.valor;
        }
    }

    // An rt60 of 0.04 and a mix of -0.1 come back as empty optionals, while damping 0.5 survives.
    // The preset is passed through regardless.
    auto p = parametros_recinto({0.04f, -0.1f, 0.5f, 3});
    EXPECT_EQ(p.preset, 3);
    EXPECT_FALSE(p.rt60.has_value());
    EXPECT_FALSE(p.mix.has_value());
    // `value_or(-1)` makes an empty optional fail with a visible -1 instead of throwing.
    EXPECT_EQ(p.damping.value_or(-1), 0.5f);
    // Infinite or NaN values also leave every optional empty.
    p = parametros_recinto({Inf, NaN, Inf, 2});
    EXPECT_EQ(p.preset, 2);
    EXPECT_FALSE(p.rt60 || p.mix || p.damping);
    // A mix of exactly 0 is a valid value, not an empty one, so it comes back as a present 0.
    p = parametros_recinto({2.0f, 0.0f, 0.0f, 0});
    EXPECT_EQ(p.preset, 0);
    EXPECT_EQ(p.rt60.value_or(-1), 2.0f);
    EXPECT_EQ(p.mix.value_or(-1), 0.0f);
}

