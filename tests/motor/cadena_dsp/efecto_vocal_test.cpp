/*
 * Tests for the karaoke configuration and the vocal effect. Most tests build a `Karaoke` fixture:
 * the test pushes microphone samples through the ring's producer, and the config reads them
 * through the consumer. Frames then go through `procesar_karaoke`, or `quitar_voz` alone, one
 * sample at a time. The tests check channel levels, status messages and how far the effect's
 * delay-line indices have moved. Processing only changes a frame after `conmutar` has switched the
 * config on. The last test runs the same behaviour through the `CadenaDsp` wrappers.
 */
#include "motor/cadena_dsp/efecto_vocal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "motor/anillo_lockfree.h"
#include "motor/motor_audio_realtime/cadena_dsp.h"

using namespace ridazer::motor;

namespace {

// The test keeps only the producer half of the microphone ring. The consumer half goes into the
// config's `EntradaMicrofono`, so anything pushed through `productor` is what the karaoke code
// later reads.
struct Karaoke {
    ConfigKaraoke config;
    EfectoVocal efecto;
    std::optional<ProductorAnillo> productor;
    // The effect is built in the initialiser list at `fs`. The ring and the config can only be set
    // up in the body, once `crear_anillo_lockfree` has returned its pair, which is why `productor`
    // is an optional that gets emplaced there.
    explicit Karaoke(float fs = 48000.0f) : efecto(crear_reverb_schroeder(crear_celdas_fx_vocal(), fs)) {
        auto [p, c] = crear_anillo_lockfree(MUESTRAS_ANILLO_MICROFONO);
        productor.emplace(std::move(p));
        EntradaMicrofono e;
        e.microfono = std::make_shared<ConsumidorAnillo>(std::move(c));
        config = crear_config_karaoke(std::move(e));
    }
};

// RMS de la salida de un canal, tras asentarse, con un seno de `hz` en (L, R)·amplitud.
std::pair<double, double> rms_karaoke(Karaoke& k, double hz, float izq, float der) {
    double sl = 0.0, sr = 0.0;
    // The sine is generated at 48 kHz no matter what rate the fixture was built with. Only the
    // second half of the 48000 samples is summed, so the filter's start-up transient is left out,
    // and both sums are divided by 24000.
    const int n = 48000;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 48000.0));
        float l = izq * x, r = der * x;
        procesar_karaoke(k.config, k.efecto, l, r);
        if (i >= n / 2) {
            sl += double(l) * l;
            sr += double(r) * r;
        }
    }
    return {std::sqrt(sl / (n / 2)), std::sqrt(sr / (n / 2))};
}

}  // namespace

TEST(Karaoke, ConmutarYMensajes) {
    Karaoke k;
    // Before any toggle the config already carries the invitation message and the badge file name.
    EXPECT_EQ(k.config.mensaje, MENSAJE_INVITACION_KARAOKE);
    EXPECT_EQ(k.config.insignia, "insignia_karaoke.jpg");
    // Each `conmutar` flips `activo` and `cancelar_voz` together and swaps in the matching
    // message.
    k.config.conmutar();
    EXPECT_TRUE(k.config.activo);
    EXPECT_TRUE(k.config.cancelar_voz);
    EXPECT_EQ(k.config.mensaje, "¡MICRÓFONO ABIERTO! La orquesta toca para vos.");
    k.config.conmutar();
    EXPECT_FALSE(k.config.activo);
    EXPECT_FALSE(k.config.cancelar_voz);
    EXPECT_EQ(k.config.mensaje, "Voz original de pista restaurada.");
    // Apagado: el cuadro pasa sin tocar.
    float l = 0.3f, r = 0.1f;
    // After two toggles karaoke is off again, so the frame must come out bit for bit.
    procesar_karaoke(k.config, k.efecto, l, r);
    EXPECT_EQ(l, 0.3f);
    EXPECT_EQ(r, 0.1f);
}

TEST(Karaoke, QuitarVozDejaLosGravesDelCentroYElLado) {
    struct Caso {
        double hz;
        float izq, der;
        double rms_l, rms_r, tolerancia;
    };
    // Worked value: a = 0.5/√2 ≈ 0.35355.
    const double a = 0.5 / std::sqrt(2.0);  // RMS de un seno de amplitud 0,5
    // A centred 3 kHz tone is cancelled, while a centred 40 Hz tone keeps about 95% of its level.
    // A 3 kHz tone on the left only is pure side signal: (L−R)/2 = 0.25·sin, which is RMS a/2 ≈
    // 0.1768 in each channel.
    const Caso casos[] = {
        {3000.0, 0.5f, 0.5f, 0.0, 0.0, 0.003},           // centro agudo: se va
        {40.0, 0.5f, 0.5f, a * 0.95, a * 0.95, a * 0.08},  // centro grave: queda
        {3000.0, 0.5f, 0.0f, a / 2, a / 2, 0.003},         // sólo izquierda: a/2 y −a/2
    };
    for (const auto& c : casos) {
        Karaoke k;
        k.config.conmutar();
        const auto [l, r] = rms_karaoke(k, c.hz, c.izq, c.der);
        EXPECT_NEAR(l, c.rms_l, c.tolerancia) << c.hz;
        EXPECT_NEAR(r, c.rms_r, c.tolerancia) << c.hz;
    }
    // El lado sale con su signo en cada canal.
    Karaoke k;
    k.config.conmutar();
    float l = 0.0f, r = 0.0f;
    // L and R are reset to 0.5 and 0 before every call, so only `quitar_voz`'s internal low-pass
    // state builds up across the three calls.
    for (int i = 0; i < 3; ++i) {
        l = 0.5f;
        r = 0.0f;
        quitar_voz(k.config, l, r);
    }
    EXPECT_GT(l, 0.0f);
    EXPECT_LT(r, 0.0f);
    // The side parts cancel in l + r, and 2·(…)/2 reduces to a plain sum, so the sum equals the
    // two low-pass states at indices 1 and 3.
    EXPECT_NEAR(l + r, 2.0f * (k.config.estados_paso_bajo[1] + k.config.estados_paso_bajo[3]) / 2.0f, 1e-6f);
}

TEST(Karaoke, MicrofonoAbiertoAnilloVacioMusicaAl90YRecortada) {
    Karaoke k;
    k.config.conmutar();
    // With `cantidad` at 0 the voice is not cancelled, so the outputs show only the
    // open-microphone mix.
    k.config.cantidad = 0.0f;  // sin cancelación: se ve sólo la mezcla
    k.config.entrada.microfono_abierto = true;
    struct Caso {
        float l, r, esperado_l, esperado_r;
    };
    // Worked cases: (0.5, −0.3)×0.9 gives (0.45, −0.27), and (1.5, −2.0)×0.9 gives (1.35, −1.8),
    // which is clamped to (1, −1).
    for (const Caso c : {Caso{0.5f, -0.3f, 0.45f, -0.27f}, Caso{1.5f, -2.0f, 1.0f, -1.0f}}) {
        float l = c.l, r = c.r;
        procesar_karaoke(k.config, k.efecto, l, r);
        EXPECT_FLOAT_EQ(l, c.esperado_l);
        EXPECT_FLOAT_EQ(r, c.esperado_r);
    }
    // Con el micrófono cerrado ni se atenúa ni se recorta.
    k.config.entrada.microfono_abierto = false;
    // The same out-of-range frame passes unchanged once the microphone is closed.
    float l = 1.5f, r = 0.5f;
    procesar_karaoke(k.config, k.efecto, l, r);
    EXPECT_EQ(l, 1.5f);
    EXPECT_EQ(r, 0.5f);
}

TEST(Karaoke, VozBajoElUmbralPasaSecaYLasLineasEsperan) {
    Karaoke k;
    k.config.conmutar();
    k.config.cantidad = 0.0f;
    k.config.entrada.microfono_abierto = true;
    k.config.entrada.ganancia_microfono = 2.0f;
    // The first sample is 0.00005 divided by 1.2 and by the microphone gain of 2, so the expected
    // dry output is 0.00005 on both channels. The second sample, 0.5, becomes a peak of exactly 1
    // after the gain. The NaN checks that a non-finite sample produces silence.
    const float muestras[] = {0.00005f / 1.2f / 2.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    // The three `procesar_karaoke` calls below read these samples in order.
    k.productor->empujar(muestras);
    float l = 0.0f, r = 0.0f;
    procesar_karaoke(k.config, k.efecto, l, r);
    EXPECT_NEAR(l, 0.00005f, 1e-9f);  // seca
    EXPECT_NEAR(r, 0.00005f, 1e-9f);
    // For a sample below the threshold, the echo index and the first comb index stay at 0.
    EXPECT_EQ(k.efecto.indice_eco, 0u);  // las líneas no se movieron
    EXPECT_EQ(k.efecto.indices_peine[0], 0u);
    procesar_karaoke(k.config, k.efecto, l, r);  // 0,5·2: pico 1, con efectos
    EXPECT_EQ(k.config.entrada.pico_microfono, 1.0f);
    // One sample processed with effects moves the echo line on by exactly one.
    EXPECT_EQ(k.efecto.indice_eco, 1u);
    l = r = 0.0f;
    procesar_karaoke(k.config, k.efecto, l, r);  // NaN: silencio, el pico sigue
    EXPECT_EQ(k.config.entrada.pico_microfono, 1.0f);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
    // The NaN sample leaves both the echo index and the stored peak untouched.
    EXPECT_EQ(k.efecto.indice_eco, 1u);
}

TEST(EfectoVocal, LongitudesCeldasYLimites) {
    // The comb lengths depend on the rate, and 22050 Hz yields the same lengths as 44100 Hz.
    EXPECT_EQ(longitudes_peine(44100.0f), (std::array<std::uint64_t, 4>{1309, 1636, 1812, 1927}));
    EXPECT_EQ(longitudes_peine(48000.0f), (std::array<std::uint64_t, 4>{1425, 1780, 1972, 2097}));
    EXPECT_EQ(longitudes_peine(22050.0f), longitudes_peine(44100.0f));
    CeldasFxVocal celdas = crear_celdas_fx_vocal();
    EXPECT_EQ(celdas.reverb->load(), 0.35f);
    EXPECT_EQ(celdas.retardo_ms->load(), 180.0f);
    EXPECT_EQ(celdas.realimentacion->load(), 0.28f);
    EXPECT_EQ(celdas.habilitado->load(), 1u);
    EfectoVocal e = crear_reverb_schroeder(celdas, 44100.0f);
    // The echo line is one second long at the build rate: 44100 samples.
    EXPECT_EQ(e.longitud_eco, 44100u);
    EXPECT_EQ(e.reverb, 0.35f);
    EXPECT_TRUE(e.habilitado);
    // Each argument is clamped: reverb 1.5 becomes 1.0, delay 5 ms becomes 10 ms, and feedback
    // 0.95 becomes 0.85. The clamped reverb also shows up in the cells the test still holds.
    fijar_fx_vocal(e, 1.5f, 5.0f, 0.95f);
    EXPECT_EQ(e.reverb, 1.0f);
    EXPECT_EQ(e.retardo_ms, 10.0f);
    EXPECT_EQ(e.realimentacion, 0.85f);
    EXPECT_EQ(celdas.reverb->load(), 1.0f);
    // One NaN rejects the whole call, so even the valid 300 ms delay is not applied to the effect
    // or to the cell.
    fijar_fx_vocal(e, std::numeric_limits<float>::quiet_NaN(), 300.0f, 0.1f);  // nada cambia
    EXPECT_EQ(e.retardo_ms, 10.0f);
    EXPECT_EQ(celdas.retardo_ms->load(), 10.0f);
    // Nueva frecuencia del dispositivo: longitudes nuevas sobre la misma memoria.
    const float* memoria = e.eco.data();
    cambiar_tasa_vocal(e, 96000.0f);
    EXPECT_EQ(e.longitud_eco, 96000u);
    EXPECT_EQ(e.longitudes_peine, longitudes_peine(96000.0f));
    cambiar_tasa_vocal(e, 384000.0f);
    EXPECT_EQ(e.longitud_eco, 384000u);
    // Even at 384 kHz the echo buffer keeps its address, so a rate change only sets new lengths
    // over memory that already exists.
    EXPECT_EQ(e.eco.data(), memoria);
}

TEST(EfectoVocal, EcoDeUnSegundoA44100) {
    EfectoVocal e = crear_reverb_schroeder(crear_celdas_fx_vocal(), 44100.0f);
    // Full reverb, a 1000 ms delay and zero feedback, so the impulse returns exactly once.
    fijar_fx_vocal(e, 1.0f, 1000.0f, 0.0f);
    // mic_L − mic_R = 0,2·eco: el impulso vuelve exactamente un segundo después.
    float ml = 0.0f, mr = 0.0f;
    e.procesar_voz(1.0f, ml, mr);
    EXPECT_FLOAT_EQ(ml - mr, 0.0f);
    // For the 44099 samples after the impulse the channel difference must stay at zero. The call
    // at index 44100 is where the one-second echo arrives.
    for (int n = 1; n < 44100; ++n) {
        e.procesar_voz(0.0002f, ml, mr);
        ASSERT_LT(std::fabs(ml - mr), 1e-6f) << n;
    }
    e.procesar_voz(0.0002f, ml, mr);
    EXPECT_NEAR(ml - mr, 0.2f, 1e-6f);
}

TEST(Karaoke, ApagadoDescartaLoQueLlegaDelMicrofono) {
    Karaoke k;
    k.config.entrada.microfono_abierto = true;
    std::vector<float> voz(5000, 0.1f);
    // 5000 queued samples are above the waiting limit, so `descartar_microfono` has to drop some
    // of them.
    k.productor->empujar(voz);
    descartar_microfono(k.config);
    EXPECT_LT(k.config.entrada.microfono->disponibles(), MUESTRAS_MICROFONO_EN_ESPERA);
    // Por debajo del umbral no se toca.
    k.productor->empujar(std::span<const float>(voz.data(), 100));
    const auto antes = k.config.entrada.microfono->disponibles();
    descartar_microfono(k.config);
    EXPECT_EQ(k.config.entrada.microfono->disponibles(), antes);
}

TEST(CadenaDsp, KaraokeEnLaCadenaYFxVocalConNaN) {
    // The chain's own toggle and accessors drive the same karaoke config and vocal effect tested
    // above.
    CadenaDsp c(48000);
    c.conmutar_karaoke();
    EXPECT_TRUE(c.karaoke().activo);
    // Centro agudo: la cadena lo cancela (y el dither lo deja en la rejilla).
    double suma = 0.0;
    for (int i = 0; i < 48000; ++i) {
        const float x = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 3000.0 * i / 48000.0));
        float l = x, r = x;
        c.procesar(l, r, 1.0f, false);
        // Only the second half is summed, after the cancelling filters have settled.
        if (i > 24000) suma += double(l) * l;
    }
    EXPECT_LT(std::sqrt(suma / 24000), 0.003);
    c.fijar_fx_vocal(0.2f, 400.0f, 0.5f);
    EXPECT_EQ(c.efecto_vocal().retardo_ms, 400.0f);
    // A NaN delay is rejected at the chain level too, so the earlier 400 ms stays.
    c.fijar_fx_vocal(0.2f, std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_EQ(c.efecto_vocal().retardo_ms, 400.0f);
    c.conmutar_karaoke();
    EXPECT_EQ(c.karaoke().mensaje, "Voz original de pista restaurada.");
}
