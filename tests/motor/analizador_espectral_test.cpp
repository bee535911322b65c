/*
 * Checks the spectral analyzer. fft_radix2 must match a direct DFT, and empty or one-sample input
 * must leave the state alone. Equal, opposite and silent channels must give the expected
 * correlation, IACC and ASW, and a 1 kHz sine must give the expected levels and band placement.
 * Decimation at 96 and 192 kHz must keep the same bin spacing, smoothed bands must decay by a
 * fixed factor per call, and NaN or infinity must never reach the history. seno builds interleaved
 * stereo frames. analizar_sine feeds consecutive 512-frame blocks with a continuous phase, so the
 * history holds one unbroken sine.
 */
#include "motor/analizador_espectral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

using namespace ridazer::motor;

namespace {

// desde shifts the sample index so a block continues the previous block's waveform instead of
// restarting at phase zero.
std::vector<float> seno(double hz, double fs, float amplitud_l, float amplitud_r, std::size_t cuadros,
                        std::size_t desde = 0) {
    std::vector<float> m(2 * cuadros);
    for (std::size_t k = 0; k < cuadros; ++k) {
        const double x = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(k + desde) / fs);
        m[2 * k] = amplitud_l * static_cast<float>(x);
        m[2 * k + 1] = amplitud_r * static_cast<float>(x);
    }
    return m;
}

// Llena la historia con bloques seguidos de 512 cuadros.
AnalisisEspectral analizar_seno(EstadoAnalizador& e, double hz, float amplitud, int bloques = 4) {
    AnalisisEspectral a;
    for (int b = 0; b < bloques; ++b)
        a = analizar_espectro(e, seno(hz, e.tasa, amplitud, amplitud, 512, static_cast<std::size_t>(b) * 512));
    return a;
}

}  // namespace

TEST(AnalizadorEspectral, FftIgualALaDftDirecta) {
    EstadoAnalizador e = crear_estado_analizador();
    std::vector<std::complex<double>> x(PUNTOS_FFT_ANALIZADOR);
    std::uint32_t s = 7;
    for (auto& v : x) {
        // A linear congruential generator gives reproducible input. Its top 24 bits, divided by
        // 2^24 and shifted by 0.5, land in [-0.5, 0.5).
        s = s * 1664525u + 1013904223u;
        v = {static_cast<double>(s >> 8) / 16777216.0 - 0.5, 0.0};
    }
    for (std::size_t k = 0; k < PUNTOS_FFT_ANALIZADOR; ++k) {
        // Input is written at bit-reversed positions and the output is read at k, so fft_radix2
        // takes permuted input and returns bins in natural order.
        e.re[e.bit_inverso[k]] = static_cast<float>(x[k].real());
        e.im[e.bit_inverso[k]] = 0.0f;
    }
    fft_radix2(e.re, e.im);
    // The checked bins include DC (0), bin 512 and bins on both sides of it.
    for (std::size_t k : {0u, 1u, 17u, 255u, 511u, 512u, 1000u}) {
        std::complex<double> suma = 0.0;
        for (std::size_t n = 0; n < PUNTOS_FFT_ANALIZADOR; ++n)
            suma += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * n) / 1024.0);
        EXPECT_NEAR(e.re[k], suma.real(), 2e-3) << k;
        EXPECT_NEAR(e.im[k], suma.imag(), 2e-3) << k;
    }
}

TEST(AnalizadorEspectral, EntradaVaciaOUnaMuestraNoTocaElEstado) {
    EstadoAnalizador e = crear_estado_analizador();
    // A marker in the history proves that too-short input writes nothing. Zero or one value cannot
    // form a stereo frame.
    e.historia[3] = 0.5f;
    for (std::size_t n : {0u, 1u}) {
        std::vector<float> m(n, 0.7f);
        const AnalisisEspectral a = analizar_espectro(e, m);
        EXPECT_EQ(a.correlacion_fase, 1.0f);
        EXPECT_EQ(a.rms_l, 0.0f);
        EXPECT_EQ(a.iacc, 0.0f);
        EXPECT_TRUE(std::all_of(a.bark.begin(), a.bark.end(), [](float v) { return v == 0.0f; }));
        EXPECT_EQ(e.escritura, 0u);
        EXPECT_EQ(e.historia[3], 0.5f);
    }
}

TEST(AnalizadorEspectral, CanalesIgualesOpuestosYSilencio) {
    struct Caso {
        float izquierda, derecha, correlacion, iacc, asw;
    };
    // IACC is 1 for both equal and opposite channels, while the phase correlation gives the sign.
    // Silence reports correlation 1 and IACC 0, and ASW is 0 in all three cases.
    for (const Caso c : {Caso{0.5f, 0.5f, 1.0f, 1.0f, 0.0f}, Caso{0.5f, -0.5f, -1.0f, 1.0f, 0.0f},
                         Caso{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}) {
        EstadoAnalizador e = crear_estado_analizador();
        const AnalisisEspectral a = analizar_espectro(e, seno(440.0, 48000.0, c.izquierda, c.derecha, 512));
        EXPECT_NEAR(a.correlacion_fase, c.correlacion, 1e-5f);
        EXPECT_NEAR(a.iacc, c.iacc, 1e-5f);
        EXPECT_NEAR(a.asw, c.asw, 1e-3f);
    }
}

TEST(AnalizadorEspectral, SenoDe1kHzAPlenaEscalaA48k) {
    EstadoAnalizador e = crear_estado_analizador();
    const AnalisisEspectral a = analizar_seno(e, 1000.0, 1.0f);
    EXPECT_NEAR(a.rms_l, 0.7071f, 0.005f);  // 10,67 ciclos en 512 cuadros
    EXPECT_NEAR(a.rms_r, 0.7071f, 0.005f);
    EXPECT_NEAR(a.pico_l, 1.0f, 0.01f);
    // Las bandas Bark más cercanas a 1 kHz leen 1,0.
    std::size_t cercana = 0;
    for (std::size_t i = 0; i < BANDAS_BARK_ANALIZADOR; ++i) {
        // Finds the band whose centre on the same Bark spacing lies nearest to 1000 Hz. A
        // full-scale sine must read exactly 1.0 there.
        const float f = frecuencia_bark(0.19760966f + 24.377518f * static_cast<float>(i) / 47.0f);
        if (std::fabs(f - 1000.0f) < std::fabs(frecuencia_bark(0.19760966f + 24.377518f * static_cast<float>(cercana) / 47.0f) - 1000.0f))
            cercana = i;
    }
    EXPECT_EQ(a.bark[cercana], 1.0f) << cercana;
    // El tercio de 1 kHz (17) es el más alto, cerca de 0,99.
    const auto mayor = std::max_element(a.tercios.begin(), a.tercios.end()) - a.tercios.begin();
    EXPECT_EQ(mayor, 17);
    EXPECT_NEAR(a.tercios[17], 0.99f, 0.01f);
    // Each bark_pares entry j averages smoothed Bark bands 2j and 2j+1.
    EXPECT_EQ(a.bark_pares[3], (e.bark_suave[6] + e.bark_suave[7]) / 2.0f);
    for (float m : a.macro) EXPECT_TRUE(m >= 0.0f && m <= 1.0f);
}

TEST(AnalizadorEspectral, BandaBarkDeUnSenoA30dBFS) {
    EstadoAnalizador e = crear_estado_analizador();
    e.fijar_tasa(44100.0f);
    // 0.0316 is about 10^(-30/20). Six blocks at 44.1 kHz fill the history, and the loudest Bark
    // band must be 16.
    const AnalisisEspectral a = analizar_seno(e, 1000.0, 0.0316f, 6);
    const auto mayor = std::max_element(a.bark.begin(), a.bark.end()) - a.bark.begin();
    EXPECT_EQ(mayor, 16);
}

TEST(AnalizadorEspectral, DiezmadoA96Y192kHz) {
    struct Caso {
        float tasa;
        std::uint32_t diezmado;
        std::uint64_t escrituras;  // por 512 cuadros
    };
    for (const Caso c : {Caso{48000.0f, 1, 512}, Caso{96000.0f, 2, 256}, Caso{192000.0f, 4, 128}}) {
        EXPECT_EQ(diezmado_analizador(c.tasa), c.diezmado);
        // Dividing the rate by the decimation keeps the bin spacing at 46.875 Hz for every case.
        EXPECT_FLOAT_EQ(c.tasa / static_cast<float>(c.diezmado) / 1024.0f, 46.875f);
        EstadoAnalizador e = crear_estado_analizador();
        e.fijar_tasa(c.tasa);
        std::vector<float> m(1024);
        // Both channels ramp with the frame number. History slot 1 must hold the mean of frames
        // diezmado through 2·diezmado−1; for example, at diezmado 4 the mean of 4..7 is 5.5.
        for (std::size_t k = 0; k < 512; ++k) m[2 * k] = m[2 * k + 1] = static_cast<float>(k);
        analizar_espectro(e, m);
        EXPECT_EQ(e.escritura, c.escrituras);
        // Cada ranura es la media de su grupo de cuadros.
        EXPECT_FLOAT_EQ(e.historia[1], (static_cast<float>(c.diezmado) + static_cast<float>(2 * c.diezmado - 1)) / 2.0f);
        // El 1 kHz cae en la misma banda a cualquier tasa.
        EstadoAnalizador f = crear_estado_analizador();
        f.fijar_tasa(c.tasa);
        // Feeding 4·diezmado blocks refills the history as much as four blocks do at 48 kHz.
        const AnalisisEspectral a = analizar_seno(f, 1000.0, 1.0f, 4 * static_cast<int>(c.diezmado));
        EXPECT_EQ(std::max_element(a.tercios.begin(), a.tercios.end()) - a.tercios.begin(), 17) << c.tasa;
    }
    EstadoAnalizador e = crear_estado_analizador();
    // Neither 500 kHz nor 11025 Hz is accepted, and the rate reads 48000 after each call.
    e.fijar_tasa(500000.0f);
    EXPECT_EQ(e.tasa, 48000.0f);
    e.fijar_tasa(11025.0f);
    EXPECT_EQ(e.tasa, 48000.0f);
}

TEST(AnalizadorEspectral, BalisticaSubeEnElActoYCaePorLlamada) {
    EstadoAnalizador e = crear_estado_analizador();
    analizar_seno(e, 1000.0, 1.0f);
    const float tercio = e.tercios_suave[17], bark = e.bark_suave[16];
    ASSERT_GT(tercio, 0.9f);
    // Silencio en toda la historia: el nivel nuevo es 0 y lo suave cae.
    e.historia.fill(0.0f);
    std::vector<float> cero(1024, 0.0f);
    const AnalisisEspectral a = analizar_espectro(e, cero);
    EXPECT_NEAR(a.tercios[17], 0.76f * tercio, 1e-5f);
    EXPECT_NEAR(e.bark_suave[16], 0.78f * bark, 1e-5f);
    analizar_espectro(e, cero);
    EXPECT_NEAR(e.tercios_suave[17], 0.76f * 0.76f * tercio, 1e-5f);
}

TEST(AnalizadorEspectral, MuestrasNoFinitasNoEnvenenanLaHistoria) {
    EstadoAnalizador e = crear_estado_analizador();
    std::vector<float> m = seno(1000.0, 48000.0, 0.5f, 0.5f, 512);
    // NaN and infinity fill both channels of frame 5.
    m[10] = std::numeric_limits<float>::quiet_NaN();
    m[11] = std::numeric_limits<float>::infinity();
    const AnalisisEspectral a = analizar_espectro(e, m);
    for (float v : e.historia) ASSERT_TRUE(std::isfinite(v));
    for (float v : a.bark) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(a.rms_l) && std::isfinite(a.correlacion_fase) && std::isfinite(a.iacc));
}
