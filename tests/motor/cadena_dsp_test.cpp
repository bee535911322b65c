#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "motor/motor_audio_realtime/cadena_dsp.h"

using namespace ridazer::motor;
using ridazer::motor::ParametrosRecinto;

namespace {

constexpr double PI = std::numbers::pi;

// Respuesta en frecuencia de una sección a f Hz.
double magnitud(const Biquad& b, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * PI * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2));
}
double db(double g) { return 20.0 * std::log10(g); }

bool mismos_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ¿Está v en la rejilla de 8.388.607 pasos? (con la holgura del paso a f32;
// las pruebas usan amplitudes pequeñas para que esa holgura sea mínima)
bool en_rejilla(float v) {
    const double k = static_cast<double>(v) * 8388607.0;
    return std::fabs(k - std::round(k)) < 0.02;
}

std::vector<float> ruido(std::size_t n, float amplitud, unsigned semilla = 7) {
    std::mt19937 g(semilla);
    std::uniform_real_distribution<float> u(-amplitud, amplitud);
    std::vector<float> v(n);
    for (auto& x : v) x = u(g);
    return v;
}

}  // namespace

TEST(Biquad, DisenoRbjPorTipo) {
    const double fs = 48000.0;
    struct Caso {
        TipoBiquad tipo;
        float f, g, q;
        double f_medida, db_esperado, tolerancia;
    };
    const Caso casos[] = {
        {TipoBiquad::Pico, 1000, 6.0f, 1.0f, 1000, 6.0, 0.01},
        {TipoBiquad::Pico, 1000, -12.0f, 2.0f, 1000, -12.0, 0.01},
        {TipoBiquad::EstanteGraves, 100, 6.0f, 0.7071f, 1.0, 6.0, 0.01},
        {TipoBiquad::EstanteAgudos, 8000, -4.0f, 0.7071f, 23999.0, -4.0, 0.05},
        {TipoBiquad::PasoBajo, 1000, 0, 0.7071f, 1000, -3.01, 0.02},
        {TipoBiquad::PasoBajo, 1000, 0, 0.7071f, 1.0, 0.0, 0.01},
        {TipoBiquad::PasoAlto, 1000, 0, 0.7071f, 1000, -3.01, 0.02},
        {TipoBiquad::PasoAlto, 1000, 0, 0.7071f, 20000, 0.0, 0.05},
    };
    for (const auto& c : casos) {
        Biquad b;
        b.activo = true;
        disenar_biquad(b, c.tipo, c.f, c.g, c.q, fs);
        EXPECT_NEAR(db(magnitud(b, c.f_medida, fs)), c.db_esperado, c.tolerancia)
            << static_cast<int>(c.tipo) << " a " << c.f_medida;
    }
    // Rechazo de banda: cero en su frecuencia.
    Biquad n;
    n.activo = true;
    disenar_biquad(n, TipoBiquad::Rechazo, 50, 0, 5, fs);
    EXPECT_LT(magnitud(n, 50, fs), 1e-6);

    // Identidad: registro inactivo, o pico de menos de 0,02 dB.
    Biquad inactivo;
    disenar_biquad(inactivo, TipoBiquad::PasoBajo, 100, 0, 1, fs);
    Biquad casi_plano;
    casi_plano.activo = true;
    disenar_biquad(casi_plano, TipoBiquad::Pico, 100, 0.01f, 1, fs);
    for (const Biquad* b : {&inactivo, &casi_plano}) {
        EXPECT_EQ(b->b0, 1.0);
        EXPECT_EQ(b->b1, 0.0);
        EXPECT_EQ(b->b2, 0.0);
        EXPECT_EQ(b->a1, 0.0);
        EXPECT_EQ(b->a2, 0.0);
    }
    // Q mínima 0,05 y frecuencia limitada a 0,49·fs.
    Biquad alto;
    alto.activo = true;
    disenar_biquad(alto, TipoBiquad::PasoBajo, 40000, 0, 0.0f, fs);
    EXPECT_EQ(alto.q, 0.05f);
    EXPECT_EQ(alto.frecuencia, 40000.0f);
    Biquad limite;
    limite.activo = true;
    disenar_biquad(limite, TipoBiquad::PasoBajo, 0.49f * 48000, 0, 0.05f, fs);
    EXPECT_EQ(alto.b0, limite.b0);
    EXPECT_EQ(alto.a1, limite.a1);
}

TEST(CadenaDsp, ValoresDeArranqueSonBitPerfect) {
    CadenaDsp c(48000);
    EXPECT_TRUE(c.ajustes().dither_activo);
    auto entrada = ruido(20000, 1.0f);
    entrada[0] = 1.0f;
    entrada[1] = -1.0f;
    entrada[2] = 1e-30f;  // subnormales y extremos también
    entrada[3] = std::numeric_limits<float>::denorm_min();
    for (std::size_t i = 0; i + 1 < entrada.size(); i += 2) {
        float l = entrada[i], r = entrada[i + 1];
        c.procesar(l, r, 1.0f, false);
        ASSERT_TRUE(mismos_bits(l, entrada[i])) << i;
        ASSERT_TRUE(mismos_bits(r, entrada[i + 1])) << i;
    }
}

// El ecualizador enganchado con todas sus bandas de vuelta a 0 dB es la
// identidad exacta: la cadena vuelve a su camino bit-perfect (sin dither) y el
// cuadro sale bit a bit como entró.
TEST(CadenaDsp, EcualizadorDeVueltaAPlanoVuelveAlCaminoBitPerfect) {
    CadenaDsp c(48000);
    c.fijar_banda_eq(17, 12.0f, true);
    c.fijar_banda_eq(3, -6.0f, true);
    EXPECT_FALSE(c.camino_bit_perfect(1.0f, false));
    const auto entrada = ruido(8000, 0.3f);
    for (std::size_t i = 0; i + 1 < 2000; i += 2) {  // deja estado en los filtros
        float l = entrada[i], r = entrada[i + 1];
        c.procesar(l, r, 1.0f, false);
    }
    c.fijar_banda_eq(17, 0.0f, true);
    EXPECT_FALSE(c.camino_bit_perfect(1.0f, false));  // aún queda una banda
    c.fijar_banda_eq(3, 0.01f, true);                 // bajo el umbral de la identidad
    EXPECT_TRUE(c.ecualizador().enganchado());
    EXPECT_TRUE(c.camino_bit_perfect(1.0f, false));
    EXPECT_TRUE(c.intacta(1.0f, false));
    for (std::size_t i = 0; i + 1 < entrada.size(); i += 2) {
        float l = entrada[i], r = entrada[i + 1];
        c.procesar(l, r, 1.0f, false);
        ASSERT_TRUE(mismos_bits(l, entrada[i])) << i;
        ASSERT_TRUE(mismos_bits(r, entrada[i + 1])) << i;
    }
    // Con topología o modo espacial la cadena salta el dither pero no sale intacta.
    c.fijar_topologia(1, 1.0f);
    EXPECT_TRUE(c.camino_bit_perfect(1.0f, false));
    EXPECT_FALSE(c.intacta(1.0f, false));
    c.fijar_topologia(0, 1.0f);
    c.fijar_modo_espacial(1);
    EXPECT_FALSE(c.intacta(1.0f, false));
}

TEST(CadenaDsp, CualquierEtapaActivaLlevaAlDither) {
    struct Caso {
        const char* nombre;
        std::function<void(CadenaDsp&)> preparar;
        float ducking = 1.0f;
        bool doble = false;
    };
    const Caso casos[] = {
        {"volumen 0,5", [](CadenaDsp& c) { c.fijar_volumen(0.5f); }},
        {"subsónico", [](CadenaDsp& c) { c.fijar_subsonico(true); }},
        {"FIR con perfil 0", [](CadenaDsp& c) { c.fijar_convolucion(true, 0); }},
        {"sala FDN", [](CadenaDsp& c) { c.fijar_recinto(ParametrosRecinto{3, 1.2f, 0.3f, 0.5f}); }},
        {"sala FDN con mezcla 0", [](CadenaDsp& c) { c.fijar_recinto(ParametrosRecinto{2, std::nullopt, 0.0f, std::nullopt}); }},
        {"ecualizador a +3 dB", [](CadenaDsp& c) { c.fijar_banda_eq(4, 3.0f, false); }},
        {"karaoke", [](CadenaDsp& c) { c.conmutar_karaoke(); }},
        {"doble bandeja", [](CadenaDsp&) {}, 1.0f, true},
        {"ducking", [](CadenaDsp&) {}, 0.5f, false},
    };
    const auto entrada = ruido(8000, 0.05f);
    for (const auto& caso : casos) {
        CadenaDsp c(48000);
        caso.preparar(c);
        std::size_t distintas = 0;
        for (std::size_t i = 0; i + 1 < entrada.size(); i += 2) {
            float l = entrada[i] * caso.ducking, r = entrada[i + 1] * caso.ducking;
            c.procesar(l, r, caso.ducking, caso.doble);
            ASSERT_TRUE(en_rejilla(l) && en_rejilla(r)) << caso.nombre << " " << i << " " << l;
            if (!mismos_bits(l, entrada[i] * caso.ducking)) ++distintas;
        }
        EXPECT_GT(distintas, 3500u) << caso.nombre;
    }
    // El volumen al 0,5 sin dither: mitad exacta tras el deslizamiento, sin rejilla.
    CadenaDsp c(48000);
    c.fijar_dither(false);
    c.fijar_volumen(0.5f);
    for (int i = 0; i < 5000; ++i) {
        float l = 0.0f, r = 0.0f;
        c.procesar(l, r, 1.0f, false);
    }
    EXPECT_EQ(c.volumen_actual(), 0.5);
}

TEST(CadenaDsp, DitherConformaElErrorYSeReiniciaSinPerderLaSecuencia) {
    CadenaDsp c(48000);
    // En doble bandeja el cuadro pasa por el dither sin otra etapa. El ruido
    // añadido es TPDF de ±1 paso más el error conformado: la salida nunca se
    // aleja más de 2 pasos de la entrada, y su media es ella.
    double suma_error = 0.0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        float l = 0.0123456f, r = -0.0456789f;
        c.procesar(l, r, 1.0f, true);
        const double el = static_cast<double>(l) - 0.0123456f;
        ASSERT_LE(std::fabs(el) * 8388607.0, 2.0);
        suma_error += el;
    }
    EXPECT_LT(std::fabs(suma_error / n) * 8388607.0, 0.02);

    const auto generadores = c.dither().estado_aleatorio;
    c.fijar_dither(false);
    EXPECT_EQ(c.dither().error[0], 0.0);
    EXPECT_EQ(c.dither().error[1], 0.0);
    EXPECT_EQ(c.dither().estado_aleatorio, generadores);
    c.fijar_dither(true);
    float l = 0.1f, r = 0.1f;
    c.procesar(l, r, 1.0f, true);
    EXPECT_NE(c.dither().estado_aleatorio, generadores);  // la secuencia sigue
    // El generador arranca de sus semillas: dos cadenas nuevas dan lo mismo.
    CadenaDsp x(48000), y(48000);
    x.fijar_volumen(0.7f);
    y.fijar_volumen(0.7f);
    for (int i = 0; i < 100; ++i) {
        float a = 0.3f, b = 0.3f, d = 0.3f, e = 0.3f;
        x.procesar(a, b, 1.0f, false);
        y.procesar(d, e, 1.0f, false);
        ASSERT_TRUE(mismos_bits(a, d) && mismos_bits(b, e));
    }
}

TEST(CadenaDsp, VolumenDeslizaYCompensaSonoridad) {
    CadenaDsp c(48000);
    // 0,99: sin estantes; ganancia 0,99 tras el deslizamiento.
    c.fijar_dither(false);
    c.fijar_volumen(0.99f);
    EXPECT_FALSE(c.sonoridad().filtra());
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 5000; ++i) {
        l = 0.5f, r = 0.5f;
        c.procesar(l, r, 1.0f, false);
    }
    EXPECT_EQ(c.volumen_actual(), static_cast<double>(0.99f));
    EXPECT_FLOAT_EQ(l, 0.5f * 0.99f);

    // 0,5: estante de graves +3,25 dB a 75 Hz y de agudos +1,4 dB a 11 kHz.
    c.fijar_volumen(0.5f);
    ASSERT_TRUE(c.sonoridad().filtra());
    const auto& s = c.sonoridad();
    EXPECT_FLOAT_EQ(s.graves.ganancia, 3.25f);
    EXPECT_FLOAT_EQ(s.agudos.ganancia, 1.4f);
    EXPECT_EQ(s.graves.frecuencia, 75.0f);
    EXPECT_EQ(s.agudos.frecuencia, 11000.0f);
    EXPECT_NEAR(db(magnitud(s.graves, 1.0, 48000)), 3.25, 0.01);
    EXPECT_NEAR(db(magnitud(s.agudos, 23999.0, 48000)), 1.4, 0.02);
    EXPECT_NEAR(db(magnitud(s.graves, 5000.0, 48000)), 0.0, 0.05);

    // De 1 a 0: cae un 0,5 % de lo que falta en cada cuadro y se queda en 0.
    CadenaDsp d(48000);
    d.fijar_volumen(0.0f);
    float a = 0, b = 0;
    d.procesar(a, b, 1.0f, false);
    EXPECT_DOUBLE_EQ(d.volumen_actual(), 0.995);
    for (int i = 1; i < 2200; ++i) d.procesar(a, b, 1.0f, false);
    EXPECT_GT(d.volumen_actual(), 0.0);
    for (int i = 0; i < 200; ++i) d.procesar(a, b, 1.0f, false);
    EXPECT_EQ(d.volumen_actual(), 0.0);
}

TEST(CadenaDsp, SubsonicoAtenuaYRearrancaDeCero) {
    auto rms_salida = [](CadenaDsp& c, double f) {
        double suma = 0;
        const int n = 96000;
        for (int i = 0; i < n; ++i) {
            float l = static_cast<float>(0.5 * std::sin(2 * PI * f * i / 48000.0)), r = l;
            c.procesar(l, r, 1.0f, false);
            if (i >= n / 2) suma += static_cast<double>(l) * l;
        }
        return std::sqrt(suma / (n / 2)) / (0.5 / std::sqrt(2.0));
    };
    CadenaDsp c(48000);
    c.fijar_subsonico(true);
    EXPECT_LT(rms_salida(c, 10.0), 0.35);
    EXPECT_NEAR(rms_salida(c, 1000.0), 1.0, 0.01);
    EXPECT_NEAR(db(magnitud(c.subsonico(), 18.0, 48000)), -3.01, 0.02);
    c.fijar_subsonico(false);
    for (double s : c.subsonico().estado) EXPECT_EQ(s, 0.0);

    // Cambio de tasa: el corte sigue en 18 Hz; los estantes siguen a la tasa nueva.
    CadenaDsp t(44100);
    t.fijar_volumen(0.5f);
    t.cambiar_tasa(96000);
    EXPECT_NEAR(db(magnitud(t.subsonico(), 18.0, 96000)), -3.01, 0.02);
    EXPECT_EQ(t.sonoridad().frecuencia_muestreo, 96000.0f);
    EXPECT_NEAR(db(magnitud(t.sonoridad().agudos, 47999.0, 96000)), 1.4, 0.02);
    EXPECT_EQ(t.ajustes().tasa, 96000u);
    // Una tasa 0 no rediseña el subsónico.
    const double b0 = t.subsonico().b0;
    t.cambiar_tasa(0);
    EXPECT_EQ(t.subsonico().b0, b0);
}

TEST(CadenaDsp, MedidoresDePicoYBandas) {
    CadenaDsp c(48000);
    // Un seno de 1 kHz a 0,5: la envolvente analítica es 0,5.
    for (int i = 0; i < 4800; ++i) {
        const float v = static_cast<float>(0.5 * std::sin(2 * PI * 1000.0 * i / 48000.0));
        float l = v, r = v * 0.5f;
        c.procesar(l, r, 1.0f, false);
        c.medir_pico(l, r);
    }
    MedidasSalida m = c.tomar_medidas();
    EXPECT_NEAR(m.pico_l, 0.5f, 0.01f);
    EXPECT_NEAR(m.pico_r, 0.25f, 0.005f);
    EXPECT_EQ(m.cuadros, 4800u);
    EXPECT_EQ(c.tomar_medidas().pico_l, 0.0f);  // se pone a cero al leerse

    // Niveles de banda: constante → graves; alternancia fuerte → agudos.
    for (int i = 0; i < 1000; ++i) {
        float l = 0.4f, r = 0.4f;
        c.procesar(l, r, 1.0f, false);
    }
    m = c.tomar_medidas();
    EXPECT_NEAR(m.graves, 0.4f * 2.5f, 0.01f);
    EXPECT_NEAR(m.agudos, 0.4f * 3.0f / 1000.0f, 1e-4f);  // el primer salto desde el seno
    for (int i = 0; i < 1000; ++i) {
        float l = (i % 2) ? 0.4f : -0.4f, r = l;
        c.procesar(l, r, 1.0f, false);
    }
    m = c.tomar_medidas();
    EXPECT_NEAR(m.agudos, 0.4f * 3.0f, 1e-4f);
    EXPECT_EQ(m.graves, 0.0f);
    // Sin cuadros: todo a cero.
    m = c.tomar_medidas();
    EXPECT_EQ(m.graves + m.medios + m.agudos, 0.0f);
}

TEST(EnvolventeHilbert, IgualALaConvolucionDirecta) {
    const auto& h = coeficientes_hilbert();
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_NEAR(h[30], 2.0 / (-1.0 * PI) * (0.35875 - 0.48829 * std::cos(2 * PI * 30 / 62) +
                                             0.14128 * std::cos(4 * PI * 30 / 62) - 0.01168 * std::cos(6 * PI * 30 / 62)),
                1e-7);
    const auto x = ruido(3000, 1.0f, 11);
    EnvolventeHilbert e;
    for (std::size_t n = 0; n < x.size(); ++n) {
        double y = 0;
        for (std::size_t j = 0; j < TAPS_HILBERT; ++j)
            if (n >= j) y += static_cast<double>(h[j]) * x[n - j];
        const double d = n >= 31 ? x[n - 31] : 0.0;
        ASSERT_NEAR(e.procesar(x[n]), std::sqrt(y * y + d * d), 1e-5) << n;
    }
}
