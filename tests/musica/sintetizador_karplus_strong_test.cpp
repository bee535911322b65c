// La síntesis de cuerda pulsada: retardo y semilla de una cuerda, el plan de
// notas de cada articulación, la caja y el acorde terminado.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "musica/sintetizador_karplus_strong.h"
#include "musica/vertebra_afinador.h"

namespace ridazer::musica {
namespace {

// Los seis tonos de las cuerdas al aire, de la sexta a la primera.
const std::vector<double> CUERDAS_AL_AIRE{82.41, 110.0, 146.83, 196.0, 246.94, 329.63};

ParametrosRasgueo acorde(std::vector<double> frecuencias, std::uint8_t articulacion, float rasgueo_ms = 22.0F) {
    ParametrosRasgueo p;
    p.frecuencias = std::move(frecuencias);
    p.articulacion = articulacion;
    p.rasgueo_ms = rasgueo_ms;
    p.duracion_s = articulacion == 1 ? 2.6 : 2.2;
    return p;
}

TEST(SintetizadorKarplusStrong, RetardoYSemillaDeUnaCuerda) {
    const RetardoCuerda r = retardo_cuerda(110.0, 44100);
    EXPECT_EQ(r.longitud, 400U);
    EXPECT_NEAR(r.fraccion, 0.40909, 1e-4);
    EXPECT_NEAR(r.coeficiente, (1.0 - r.fraccion) / (1.0 + r.fraccion), 1e-6);

    // Por debajo de 22,050 Hz se trabaja a 22,050; la altura queda entre 20 Hz y R / 2.5.
    EXPECT_EQ(retardo_cuerda(110.0, 8000).longitud, retardo_cuerda(110.0, 22050).longitud);
    EXPECT_EQ(retardo_cuerda(10.0, 44100).longitud, retardo_cuerda(20.0, 44100).longitud);
    EXPECT_EQ(retardo_cuerda(1e6, 44100).longitud, 2U);

    // 10 Hz suena a 20 Hz pero siembra con 1000; 0 y lo que no es número usan la semilla fija.
    EXPECT_EQ(semilla_cuerda(10.0), 1000U);
    EXPECT_EQ(semilla_cuerda(0.0), 0x12345678U);
    EXPECT_EQ(semilla_cuerda(std::nan("")), 0x12345678U);
    EXPECT_EQ(semilla_cuerda(1e12), 4294967295U);
}

TEST(SintetizadorKarplusStrong, UnaCuerdaTieneSuLargoYEsDeterminista) {
    ParametrosCuerda p;
    p.frecuencia_hz = 110.0;
    p.duracion_s = 0.5;
    const std::vector<float> a = sintetizar_cuerda(p);
    EXPECT_EQ(a.size(), 22050U);
    EXPECT_EQ(a, sintetizar_cuerda(p));
    for (const double segundos : {-1.0, std::nan("")}) {
        p.duracion_s = segundos;
        EXPECT_TRUE(sintetizar_cuerda(p).empty()) << segundos;
    }
    // Con poco brillo la ráfaga es más suave.
    p.duracion_s = 0.01;
    p.brillo = 1.0F;
    const std::vector<float> brillante = sintetizar_cuerda(p);
    p.brillo = 0.0F;  // se usa 0.1
    const std::vector<float> oscura = sintetizar_cuerda(p);
    double eb = 0.0, eo = 0.0;
    for (std::size_t i = 0; i < 400; ++i) {
        eb += brillante[i] * brillante[i];
        eo += oscura[i] * oscura[i];
    }
    EXPECT_LT(eo, eb * 0.5);
}

TEST(SintetizadorKarplusStrong, LaCuerdaLaAlAireSuenaA110Hz) {
    for (const std::uint32_t tasa : {44100U, 48000U}) {
        ParametrosCuerda p;
        p.frecuencia_hz = 110.0;
        p.duracion_s = 1.0;
        p.frecuencia_muestreo = tasa;
        const std::vector<float> voz = sintetizar_cuerda(p);
        const auto desde = static_cast<std::size_t>(0.3 * tasa);
        EstadoAfinador afinador = crear_afinador(2048);
        const auto l = medir_tono_mpm(afinador, voz.data() + desde, 2048, tasa);
        ASSERT_TRUE(l.has_value()) << tasa;
        EXPECT_EQ(l->nota_anglo, "A2");
        EXPECT_NEAR(l->frecuencia_medida_hz, 110.0, 0.1) << tasa;
    }
}

TEST(SintetizadorKarplusStrong, ArpegioPasoYPatron) {
    const std::vector<NotaRasgueo> tres = planificar_rasgueo(acorde({0, 110.0, 0, 196.0, 246.94, 0}, 1));
    ASSERT_EQ(tres.size(), 8U);
    const std::vector<std::size_t> posiciones{0, 1, 2, 2, 2, 2, 2, 1};
    const std::vector<std::size_t> indices{1, 3, 4, 4, 4, 4, 4, 3};
    for (std::size_t i = 0; i < tres.size(); ++i) {
        EXPECT_EQ(tres[i].inicio, i * 6836) << i;
        EXPECT_EQ(tres[i].posicion_voz, posiciones[i]) << i;
        EXPECT_EQ(tres[i].indice_frecuencia, indices[i]) << i;
    }
    EXPECT_FLOAT_EQ(tres[0].ganancia, 0.44F);
    EXPECT_FLOAT_EQ(tres[0].brillo, 0.78F);
    EXPECT_FLOAT_EQ(tres[1].ganancia, 0.31F);
    EXPECT_FLOAT_EQ(tres[7].decaimiento, 0.9965F);

    // Con 80 ms el paso es de 80 ms; la primera nota que cae fuera termina el arpegio.
    const std::vector<NotaRasgueo> lento = planificar_rasgueo(acorde(CUERDAS_AL_AIRE, 1, 80.0F));
    ASSERT_EQ(lento.size(), 8U);
    EXPECT_EQ(lento[1].inicio, 3528U);
    ParametrosRasgueo corto = acorde(CUERDAS_AL_AIRE, 1);
    corto.duracion_s = 0.4;  // 17,640 muestras: caben las notas en 0, 6,836 y 13,672
    EXPECT_EQ(planificar_rasgueo(corto).size(), 3U);
}

TEST(SintetizadorKarplusStrong, RasgueoLimitaLaSeparacion) {
    // Cada cuerda sigue a la anterior tras 0.75 a 1.24 veces la separación limitada.
    const struct {
        float rasgueo_ms;
        float separacion_ms;
    } casos[] = {{200.0F, 55.0F}, {2.0F, 8.0F}, {22.0F, 22.0F}};
    for (const auto& caso : casos) {
        const std::vector<NotaRasgueo> notas = planificar_rasgueo(acorde(CUERDAS_AL_AIRE, 0, caso.rasgueo_ms));
        ASSERT_EQ(notas.size(), 6U) << caso.rasgueo_ms;
        EXPECT_EQ(notas[0].inicio, 0U);
        EXPECT_FLOAT_EQ(notas[0].ganancia, 0.40F);
        EXPECT_FLOAT_EQ(notas[5].ganancia, 0.33F);
        for (std::size_t i = 1; i < notas.size(); ++i) {
            const double hueco_ms = static_cast<double>(notas[i].inicio - notas[i - 1].inicio) / 44.1;
            EXPECT_GE(hueco_ms, 0.75 * caso.separacion_ms - 0.05) << caso.rasgueo_ms << " " << i;
            EXPECT_LE(hueco_ms, 1.24 * caso.separacion_ms + 0.05) << caso.rasgueo_ms << " " << i;
        }
    }
    // Una articulación desconocida rasguea.
    EXPECT_EQ(rasguear_acorde(acorde(CUERDAS_AL_AIRE, 5)), rasguear_acorde(acorde(CUERDAS_AL_AIRE, 0)));
}

TEST(SintetizadorKarplusStrong, GolpeEnBloqueHumanizado) {
    const std::vector<NotaRasgueo> notas = planificar_rasgueo(acorde(CUERDAS_AL_AIRE, 2));
    ASSERT_EQ(notas.size(), 6U);
    for (std::size_t i = 0; i < notas.size(); ++i) {
        EXPECT_LE(notas[i].inicio, 132U) << i;  // 0 a 3 ms
        EXPECT_EQ(notas[i].inicio % 44, 0U) << i;
        EXPECT_EQ(notas[i].posicion_voz, i);
        EXPECT_FLOAT_EQ(notas[i].ganancia, i == 0 ? 0.38F : 0.28F);
    }
    // Un acorde más corto que un retraso salta esa voz y sigue con las demás.
    ParametrosRasgueo diminuto = acorde(CUERDAS_AL_AIRE, 2);
    diminuto.duracion_s = 1.0 / 44100.0;
    for (const NotaRasgueo& n : planificar_rasgueo(diminuto)) EXPECT_EQ(n.inicio, 0U);
}

TEST(SintetizadorKarplusStrong, CajaDirectaYCajaPorDefecto) {
    std::vector<float> x{0.0F, 0.5F, -0.5F, 2.0F, -3.0F};
    std::vector<float> directa = x;
    aplicar_cuerpo(directa, 3, 44100);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_FLOAT_EQ(directa[i], std::tanh(0.88F * x[i])) << i;

    ParametrosRasgueo p = acorde(CUERDAS_AL_AIRE, 0);
    p.perfil_cuerpo = 7;
    const std::vector<float> siete = rasguear_acorde(p);
    p.perfil_cuerpo = 0;
    EXPECT_EQ(siete, rasguear_acorde(p));
    p.perfil_cuerpo = 1;
    EXPECT_NE(siete, rasguear_acorde(p));
}

TEST(SintetizadorKarplusStrong, AcordeTerminado) {
    for (const int articulacion : {0, 1, 2}) {
        for (const int cuerpo : {0, 1, 2, 3}) {
            ParametrosRasgueo p = acorde(CUERDAS_AL_AIRE, static_cast<std::uint8_t>(articulacion));
            p.perfil_cuerpo = static_cast<std::uint8_t>(cuerpo);
            const std::vector<float> a = rasguear_acorde(p);
            ASSERT_EQ(a.size(), articulacion == 1 ? 114660U : 97020U);
            EXPECT_EQ(a, rasguear_acorde(p));
            float pico = 0.0F;
            for (const float m : a) pico = std::max(pico, std::fabs(m));
            EXPECT_GT(pico, 0.05F) << articulacion << " " << cuerpo;
            EXPECT_LE(pico, 1.0F);
        }
    }
    // Sin cuerdas que suenen (ceros, menos de 20 Hz, no número, lista vacía): silencio del largo pedido.
    for (const std::vector<double>& mudas :
         {std::vector<double>{0, 0, 0, 0, 0, 0}, std::vector<double>{19.9, std::nan("")}, std::vector<double>{}}) {
        const std::vector<float> silencio = rasguear_acorde(acorde(mudas, 0));
        EXPECT_EQ(silencio, std::vector<float>(97020, 0.0F));
    }
    // A la frecuencia de la salida: 2.2 s a 48 kHz.
    ParametrosRasgueo p = acorde(CUERDAS_AL_AIRE, 0);
    p.frecuencia_muestreo = 48000;
    EXPECT_EQ(rasguear_acorde(p).size(), 105600U);
}

}  // namespace
}  // namespace ridazer::musica
