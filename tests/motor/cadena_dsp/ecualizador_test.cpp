#include "motor/cadena_dsp/ecualizador.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "motor/motor_audio_realtime/cadena_dsp.h"

using namespace ridazer::motor;

namespace {

constexpr double PI = std::numbers::pi;

double db_en(const SeccionEq& s, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * PI * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return 20.0 * std::log10(std::abs((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2)));
}

bool identidad(const SeccionEq& s) { return s.b0 == 1.0 && s.b1 == 0.0 && s.b2 == 0.0 && s.a1 == 0.0 && s.a2 == 0.0; }

}  // namespace

// Cada banda, a cada tasa, da su ganancia exacta en su centro; los
// coeficientes son los de la sección de pico de Q 4,3.
TEST(Ecualizador, CadaBandaDaSuGananciaEnSuCentro) {
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (float g : {-12.0f, -3.5f, 0.5f, 6.0f, 12.0f}) {
            for (std::size_t i = 0; i < BANDAS_EQ; ++i) {
                const SeccionEq s = disenar_seccion_eq(CENTROS_EQ[i], g, fs);
                EXPECT_NEAR(db_en(s, CENTROS_EQ[i], fs), g, 1e-6) << fs << " banda " << i << " " << g;
                // Una octava lejos de una banda de tercio, casi nada.
                EXPECT_LT(std::fabs(db_en(s, CENTROS_EQ[i] * 4.0, fs)), std::fabs(g) * 0.1) << i;
            }
        }
    }
    // Los coeficientes de la fórmula, a mano, para 1 kHz +6 dB a 48 kHz.
    const double w = 2 * PI * 1000.0 / 48000.0, alfa = std::sin(w) / 8.6, a = std::pow(10.0, 6.0 / 40.0);
    const SeccionEq s = disenar_seccion_eq(1000.0, 6.0f, 48000.0);
    EXPECT_DOUBLE_EQ(s.b0, (1 + alfa * a) / (1 + alfa / a));
    EXPECT_DOUBLE_EQ(s.b1, -2 * std::cos(w) / (1 + alfa / a));
    EXPECT_EQ(s.a1, s.b1);
    EXPECT_DOUBLE_EQ(s.b2, (1 - alfa * a) / (1 + alfa / a));
    EXPECT_DOUBLE_EQ(s.a2, (1 - alfa / a) / (1 + alfa / a));
    // Por debajo de 0,02 dB, la identidad.
    EXPECT_TRUE(identidad(disenar_seccion_eq(1000.0, 0.019f, 48000.0)));
    EXPECT_FALSE(identidad(disenar_seccion_eq(1000.0, 0.021f, 48000.0)));
}

TEST(Ecualizador, PerfilesBandasYEnganche) {
    EcualizadorMaestro eq = crear_ecualizador_maestro(48000.0f);
    EXPECT_EQ(eq.perfil, 0);
    EXPECT_TRUE(eq.enlazado);
    for (const auto& s : eq.secciones_izquierda) EXPECT_TRUE(identidad(s));

    aplicar_perfil_salida(eq, PerfilSalida::AireAcustico);
    EXPECT_EQ(eq.perfil, 1);
    EXPECT_EQ(eq.ganancias_izquierda, eq.ganancias_derecha);
    EXPECT_EQ(eq.ganancias_izquierda[23], 4.5f);
    EXPECT_EQ(eq.ganancias_izquierda[6], -0.5f);
    EXPECT_NEAR(db_en(eq.secciones_derecha[23], 4000.0, 48000.0), 4.5, 1e-6);
    EXPECT_EQ(ganancias_perfil_salida(PerfilSalida::VocalIntima)[12], 2.8f);
    EXPECT_EQ(ganancias_perfil_salida(PerfilSalida::SalaViva)[8], -2.0f);
    EXPECT_EQ(ganancias_perfil_salida(PerfilSalida::CalidezValvular)[5], 1.8f);
    EXPECT_EQ(nombre_perfil_salida(PerfilSalida::CalidezValvular), "CalidezValvular");
    aplicar_perfil_salida(eq, PerfilSalida::PlanoPuro);
    for (std::size_t i = 0; i < BANDAS_EQ; ++i) {
        EXPECT_EQ(eq.ganancias_izquierda[i], 0.0f);
        EXPECT_TRUE(identidad(eq.secciones_izquierda[i]));
    }

    // Los casos de BandaEq en la cadena: banda, ganancia, canal → ganancia
    // guardada en los dos canales y si la sección es la identidad.
    struct Caso {
        const char* nombre;
        std::uint64_t banda;
        float ganancia;
        bool canal;
        float guardada;
        bool es_identidad;
    };
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    const Caso casos[] = {
        {"+20 dB en la 17, canal derecho", 17, 20.0f, false, 12.0f, false},
        {"-30 dB en la 2, canal izquierdo", 2, -30.0f, true, -12.0f, false},
        {"0,01 dB", 5, 0.01f, true, 0.01f, true},
        {"banda 24", 24, 6.0f, true, 0.0f, true},
        {"NaN", 9, NaN, true, 0.0f, true},
        {"infinito", 9, Inf, false, 0.0f, true},
    };
    for (const auto& c : casos) {
        CadenaDsp cadena(48000);
        ASSERT_FALSE(cadena.ecualizador().enganchado());
        cadena.fijar_banda_eq(c.banda, c.ganancia, c.canal);
        const auto& e = cadena.ecualizador();
        EXPECT_EQ(e.perfil, 3) << c.nombre;  // enganchado, aunque no cambie nada
        const std::size_t b = std::min<std::size_t>(c.banda, BANDAS_EQ - 1);
        EXPECT_EQ(e.ganancias_izquierda[b], c.guardada) << c.nombre;
        EXPECT_EQ(e.ganancias_derecha[b], c.guardada) << c.nombre;
        EXPECT_EQ(identidad(e.secciones_izquierda[b]), c.es_identidad) << c.nombre;
        EXPECT_EQ(identidad(e.secciones_derecha[b]), c.es_identidad) << c.nombre;
    }
    // Una ganancia no finita deja la banda como estaba.
    CadenaDsp cadena(48000);
    cadena.fijar_banda_eq(9, 4.0f, true);
    cadena.fijar_banda_eq(9, NaN, true);
    EXPECT_EQ(cadena.ecualizador().ganancias_izquierda[9], 4.0f);
    // Desenlazado, cada canal lo suyo.
    EcualizadorMaestro dual = crear_ecualizador_maestro(48000.0f);
    dual.enlazado = false;
    ajustar_banda_eq(dual, true, 3, 2.0f);
    ajustar_banda_eq(dual, false, 3, -1.0f);
    EXPECT_EQ(dual.ganancias_izquierda[3], 2.0f);
    EXPECT_EQ(dual.ganancias_derecha[3], -1.0f);
}

// Un cambio de tasa re-centra todas las bandas; los estados siguen.
TEST(Ecualizador, CambioDeTasaRecentraYConservaEstados) {
    CadenaDsp c(44100);
    c.fijar_dither(false);
    c.fijar_banda_eq(17, 9.0f, false);
    c.fijar_banda_eq(0, -6.0f, false);
    for (int i = 0; i < 100; ++i) {
        float l = static_cast<float>(std::sin(i * 0.3)), r = l;
        c.procesar(l, r, 1.0f, false);
    }
    const double s1 = c.ecualizador().secciones_izquierda[17].s1;
    ASSERT_NE(s1, 0.0);
    c.cambiar_tasa(96000);
    const auto& e = c.ecualizador();
    EXPECT_EQ(e.frecuencia_muestreo, 96000.0f);
    EXPECT_EQ(e.secciones_izquierda[17].s1, s1);
    EXPECT_NEAR(db_en(e.secciones_izquierda[17], 1000.0, 96000.0), 9.0, 1e-6);
    EXPECT_NEAR(db_en(e.secciones_derecha[0], 20.0, 96000.0), -6.0, 1e-6);
}

// Enganchado, un seno de 1 kHz con la banda de 1 kHz a +12 dB sale casi
// cuatro veces más alto.
TEST(Ecualizador, EnLaCadenaElSenoEnElCentroSubeDoceDecibelios) {
    CadenaDsp c(48000);
    c.fijar_dither(false);
    c.fijar_banda_eq(17, 20.0f, true);
    double entrada = 0, salida = 0;
    for (int i = 0; i < 96000; ++i) {
        const float x = static_cast<float>(0.05 * std::sin(2 * PI * 1000.0 * i / 48000.0));
        float l = x, r = x;
        c.procesar(l, r, 1.0f, false);
        if (i >= 48000) {
            entrada += double(x) * x;
            salida += double(r) * r;
        }
    }
    // Las bandas vecinas a 0 dB son la identidad: sólo cuenta la de 1 kHz.
    EXPECT_NEAR(10.0 * std::log10(salida / entrada), 12.0, 0.01);
}
