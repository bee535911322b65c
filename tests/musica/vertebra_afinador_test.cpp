// El afinador con tonos sintéticos de altura conocida: la nota, su objetivo en
// cada temperamento, la desviación, los armónicos, la inarmonicidad y el
// estroboscopio; lo que no da lectura; las seis cuerdas al aire, el La4 de una
// grabación y la forma JSON de cada lectura.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "musica/sintetizador_karplus_strong.h"
#include "musica/vertebra_afinador.h"

namespace ridazer::musica {
namespace {

// Suma de senos: (frecuencia, amplitud) de cada parcial.
std::vector<float> tono(std::vector<std::pair<double, double>> parciales, std::size_t n, double tasa) {
    // Each sample is the plain sum of the partials, starting at phase zero, with no normalisation,
    // so amplitudes add up. Partials at or above tasa/2 alias.
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (const auto& [f, a] : parciales) v += a * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / tasa);
        x[i] = static_cast<float>(v);
    }
    return x;
}

// A single partial; the default amplitude of 0.5 keeps the signal well above the reading
// threshold.
std::vector<float> seno(double f, std::size_t n, double tasa, double amplitud = 0.5) { return tono({{f, amplitud}}, n, tasa); }

// Ruido blanco determinista (xorshift32) entre −a y a.
std::vector<float> ruido(std::size_t n, float a) {
    std::vector<float> x(n);
    // The fixed nonzero seed makes the noise identical on every run. The 13/17/5 xorshift never
    // reaches zero from a nonzero seed, and each value is scaled to the range [−a, a].
    std::uint32_t s = 2463534242u;
    for (float& v : x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v = a * (static_cast<float>(s) / 4294967295.0f * 2.0f - 1.0f);
    }
    return x;
}

// Measures the whole vector. The state is passed by reference because readings update it, for
// example the stroboscope phase.
std::optional<LecturaAfinador> medir(EstadoAfinador& e, const std::vector<float>& x, std::uint32_t tasa) {
    return medir_tono_mpm(e, x.data(), x.size(), tasa);
}

// --- La medida ----------------------------------------------------------------

struct CasoNota {
    const char* nombre;
    std::vector<std::pair<double, double>> parciales;
    std::uint32_t tasa;
    double a4;
    Temperamento temperamento;
    // Expected English and Latin note names.
    const char* anglo;
    const char* latina;
    std::int32_t octava;
    // Expected target frequency, compared exactly, so it is the table value rounded to hundredths.
    double objetivo;
    double cents;  // esperado, con tolerancia `margen`
    double margen;
};

// With a reference of 442, a 440 Hz tone is 1200·log2(440/442) ≈ −7.85 cents below A4. The
// Pythagorean and Werckmeister targets are built from the cent offsets of the note and of A, moved
// by an octave, then rounded to hundredths as the reading does.
TEST(Afinador, NotaObjetivoYDesviacionDeTonosConocidos) {
    const double la5 = 440.0 * std::exp2(3.0 / 12.0);  // Do5 igual: 523.25 Hz
    const std::vector<CasoNota> casos{
        {"La440", {{440.0, 0.5}}, 48000, 440.0, Temperamento::Igual12TET, "A4", "La4", 4, 440.0, 0.0, 0.8},
        {"La440 a 44,1 kHz", {{440.0, 0.5}}, 44100, 440.0, Temperamento::Igual12TET, "A4", "La4", 4, 440.0, 0.0, 0.8},
        {"La4 de referencia 442", {{440.0, 0.5}}, 48000, 442.0, Temperamento::Igual12TET, "A4", "La4", 4, 442.0, -7.85,
         0.1},
        {"La en Zarlino es La", {{440.0, 0.5}}, 48000, 440.0, Temperamento::JustaZarlino, "A4", "La4", 4, 440.0, 0.0, 0.8},
        // Do5 justo: 884,359 cents bajo el La de encima, 528 Hz.
        {"Do5 en Zarlino", {{la5, 0.5}}, 48000, 440.0, Temperamento::JustaZarlino, "C5", "Do5", 5, 528.0,
         1200.0 * std::log2(la5 / 527.9995), 0.8},
        {"Do#3 pitagórico", {{138.59, 0.5}, {277.18, 0.2}}, 48000, 440.0, Temperamento::Pitagorico, "C#3", "Do#3", 3,
         std::round(440.0 * std::exp2((113.685 - 905.865 - 1200.0) / 1200.0) * 100.0) / 100.0,
         1200.0 * std::log2(138.59 / (440.0 * std::exp2((113.685 - 905.865 - 1200.0) / 1200.0))), 0.8},
        // Un tono rico en armónicos (diente de sierra de 8 parciales) sobre La2.
        {"La2 con armónicos",
         {{110.0, 0.5}, {220.0, 0.25}, {330.0, 0.167}, {440.0, 0.125}, {550.0, 0.1}, {660.0, 0.083}, {770.0, 0.071},
          {880.0, 0.0625}},
         48000, 440.0, Temperamento::Igual12TET, "A2", "La2", 2, 110.0, 0.0, 0.8},
        {"Mi2 grave", {{82.4069, 0.5}, {164.81, 0.3}}, 48000, 440.0, Temperamento::Igual12TET, "E2", "Mi2", 2, 82.41, 0.0,
         0.8},
        {"Si5 agudo", {{987.77, 0.5}, {1975.53, 0.2}}, 48000, 440.0, Temperamento::WerckmeisterIII, "B5", "Si5", 5,
         std::round(440.0 * std::exp2((1092.18 - 888.27 + 1200.0) / 1200.0) * 100.0) / 100.0,
         1200.0 * std::log2(987.77 / (440.0 * std::exp2((1092.18 - 888.27 + 1200.0) / 1200.0))), 0.8},
    };
    for (const CasoNota& c : casos) {
        SCOPED_TRACE(c.nombre);
        EstadoAfinador e = crear_afinador(2048);
        e.a4_referencia_hz = c.a4;
        e.temperamento = c.temperamento;
        // Sin estirar: el objetivo es el de la tabla aunque un parcial alto dé inarmonicidad.
        e.estiramiento = false;
        const auto l = medir(e, tono(c.parciales, 2048, c.tasa), c.tasa);
        ASSERT_TRUE(l.has_value());
        EXPECT_EQ(l->nota_anglo, c.anglo);
        EXPECT_EQ(l->nota_latina, c.latina);
        EXPECT_EQ(l->octava, c.octava);
        EXPECT_DOUBLE_EQ(l->frecuencia_objetivo_hz, c.objetivo);
        EXPECT_NEAR(l->desviacion_cents, c.cents, c.margen);
        // Locking is defined by the reported deviation alone: |cents| ≤ 0.8.
        EXPECT_EQ(l->afinado_bloqueado, std::abs(l->desviacion_cents) <= 0.8);
        EXPECT_GT(l->claridad_nsdf, 0.9f);
        EXPECT_EQ(l->temperamento_nombre, nombre_temperamento(c.temperamento));
    }
}

// For a pure sine the first harmonic is normalised to about 1.
TEST(Afinador, La440EstaBloqueadoConSuPrimerArmonico) {
    EstadoAfinador e = crear_afinador(2048);
    const auto l = medir(e, seno(440.0, 2048, 48000), 48000);
    ASSERT_TRUE(l.has_value());
    EXPECT_NEAR(l->frecuencia_medida_hz, 440.0, 0.2);
    EXPECT_TRUE(l->afinado_bloqueado);
    EXPECT_NEAR(l->armonicos_16[0], 1.0f, 0.01f);
    // Un seno puro: los demás armónicos son fugas pequeñas.
    for (std::size_t h = 1; h < 16; ++h) EXPECT_LT(l->armonicos_16[h], 0.2f) << h + 1;
}

// Partials of 0.2, 0.1 and 0.05 must keep their 1 : 0.5 : 0.25 ratio in the reading (0.8, 0.4,
// 0.2). The sixth harmonic is absent from the tone and must stay small.
TEST(Afinador, ArmonicosDeUnTonoRicoYLimiteDeNyquist) {
    EstadoAfinador e = crear_afinador(2048);
    const auto l = medir(e, tono({{110.0, 0.2}, {220.0, 0.1}, {330.0, 0.05}}, 2048, 48000), 48000);
    ASSERT_TRUE(l.has_value());
    EXPECT_NEAR(l->armonicos_16[0], 0.8f, 0.08f);
    EXPECT_NEAR(l->armonicos_16[1], 0.4f, 0.06f);
    EXPECT_NEAR(l->armonicos_16[2], 0.2f, 0.06f);
    EXPECT_LT(l->armonicos_16[5], 0.1f);

    // A 8 kHz, los armónicos de un La4 desde 0,48 × 8.000 = 3.840 Hz (el 9.º) valen 0.
    EstadoAfinador e8 = crear_afinador(2048);
    const auto a = medir(e8, seno(440.0, 2048, 8000), 8000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->nota_anglo, "A4");
    EXPECT_GT(a->armonicos_16[0], 0.5f);
    // Harmonic 9 of 440 Hz is 3960 Hz, which is above 0.48 × 8000 = 3840. So indices 8 to 15 must
    // be exactly zero, not merely small.
    for (std::size_t h = 8; h < 16; ++h) EXPECT_EQ(a->armonicos_16[h], 0.0f) << h + 1;
}

TEST(Afinador, SegundoParcialAltoDaInarmonicidadYEstiraElObjetivo) {
    // Un La2 cuyo segundo parcial suena un 1,5 % alto, como una cuerda rígida.
    const auto x = tono({{110.0, 0.5}, {2.0 * 1.015 * 110.0, 0.3}}, 2048, 48000);
    // b = (1.015² − 1) / 4 = 0.00755625, matched to 1e-12.
    const double b = (1.015 * 1.015 - 1.0) * 0.25;

    EstadoAfinador e = crear_afinador(2048);
    const auto l = medir(e, x, 48000);
    ASSERT_TRUE(l.has_value());
    ASSERT_EQ(l->nota_anglo, "A2");
    EXPECT_NEAR(l->inarmonicidad_b, b, 1e-12);
    // Dos octavas bajo La4: 3,5 cents × (−2) × 2 = −14 cents de estiramiento.
    EXPECT_DOUBLE_EQ(l->frecuencia_objetivo_hz, std::round(110.0 * std::exp2(-14.0 / 1200.0) * 100.0) / 100.0);

    EstadoAfinador sin = crear_afinador(2048);
    sin.estiramiento = false;
    const auto r = medir(sin, x, 48000);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->inarmonicidad_b, b, 1e-12);
    EXPECT_DOUBLE_EQ(r->frecuencia_objetivo_hz, 110.0);
}

TEST(Afinador, AcordeKarplusStrongDaUnaNotaDelAcorde) {
    // Un acorde de Mi mayor rasgueado: la nota más fuerte es de la familia de Mi, Sol# o Si.
    ParametrosRasgueo r;
    r.frecuencias = {82.41, 123.47, 164.81, 207.65, 246.94, 329.63};
    r.frecuencia_muestreo = 48000;
    const std::vector<float> acorde = rasguear_acorde(r);
    EstadoAfinador e = crear_afinador(2048);
    // Reads one 2048-sample window half a second (24000 samples at 48 kHz) into the strum.
    const auto l = medir_tono_mpm(e, acorde.data() + 24000, 2048, 48000);
    ASSERT_TRUE(l.has_value());
    // Dropping the last character removes the octave digit; this works because octaves here have
    // one digit.
    const std::string clase = l->nota_anglo.substr(0, l->nota_anglo.size() - 1);
    EXPECT_TRUE(clase == "E" || clase == "G#" || clase == "B") << l->nota_anglo;
}

// Every case must return no reading and leave the phase untouched at 1.25. The sine with amplitude
// 0.0025 has an RMS of about 0.0018, under the threshold.
TEST(Afinador, SinLecturaYElEstroboscopioQuieto) {
    struct Caso {
        const char* nombre;
        std::vector<float> x;
        std::uint32_t tasa;
    };
    std::vector<float> con_nan = seno(440.0, 2048, 48000);
    con_nan[700] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> con_infinito = seno(440.0, 2048, 48000);
    con_infinito[300] = std::numeric_limits<float>::infinity();
    const std::vector<Caso> casos{
        {"255 muestras", seno(440.0, 255, 48000), 48000},
        {"frecuencia 0", seno(440.0, 2048, 48000), 0},
        {"silencio", std::vector<float>(2048, 0.0f), 48000},
        {"bajo el umbral de RMS", seno(440.0, 2048, 48000, 0.0025), 48000},
        {"ruido blanco", ruido(2048, 0.5f), 48000},
        {"un NaN", con_nan, 48000},
        {"un infinito", con_infinito, 48000},
        // A 4 kHz la ventana mínima pasa de la máxima: no hay retardos.
        {"sin retardos", seno(440.0, 2048, 48000), 1000},
    };
    for (const Caso& c : casos) {
        EstadoAfinador e = crear_afinador(2048);
        e.fase_estroboscopica = 1.25f;
        EXPECT_FALSE(medir(e, c.x, c.tasa).has_value()) << c.nombre;
        EXPECT_EQ(e.fase_estroboscopica, 1.25f) << c.nombre;
    }
    // 256 muestras sí se miden.
    EstadoAfinador e = crear_afinador(2048);
    // 256 is the smallest length measured, against 255 rejected above.
    const auto l = medir(e, seno(440.0, 256, 48000), 48000);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->nota_anglo, "A4");
}

TEST(Afinador, LaVentanaNoPasaDelBufferYElEstroboscopioGira) {
    // Un búfer de 2.048: de 8.192 muestras sólo se miran las primeras 2.048.
    std::vector<float> x = seno(440.0, 2048, 48000);
    const std::vector<float> resto = ruido(6144, 1.0f);
    x.insert(x.end(), resto.begin(), resto.end());
    // Asking for 16 still yields a 2048-sample buffer. The noise after sample 2048 is never seen,
    // so the reading succeeds.
    EstadoAfinador e = crear_afinador(16);
    ASSERT_EQ(e.buffer_nsdf.size(), 2048u);
    ASSERT_TRUE(medir(e, x, 48000).has_value());

    // 10 cents altos: la fase avanza 0,25 rad por lectura y da la vuelta en 2π.
    EstadoAfinador g = crear_afinador(2048);
    const std::vector<float> alto = seno(440.0 * std::exp2(10.0 / 1200.0), 2048, 48000);
    float anterior = 0.0f;
    // Thirty readings at +0.25 rad each give 7.5 rad, which wraps to 7.5 − 2π ≈ 1.22. Every phase
    // must stay within [0, 2π) and match the state.
    for (int i = 0; i < 30; ++i) {
        const auto l = medir(g, alto, 48000);
        ASSERT_TRUE(l.has_value());
        ASSERT_GE(l->fase_estroboscopica_rad, 0.0f);
        ASSERT_LT(l->fase_estroboscopica_rad, 2.0f * std::numbers::pi_v<float>);
        EXPECT_EQ(l->fase_estroboscopica_rad, g.fase_estroboscopica);
        if (i == 0) {
            EXPECT_NEAR(l->fase_estroboscopica_rad, 0.25f, 0.01f);
        }
        anterior = l->fase_estroboscopica_rad;
    }
    EXPECT_NEAR(anterior, std::fmod(30 * 0.25f, 2.0f * std::numbers::pi_v<float>), 0.05f);
    // Bajo: la fase resta y vuelve por 2π.
    EstadoAfinador b = crear_afinador(2048);
    // −0.25 rad from zero wraps to 2π − 0.25 ≈ 6.03.
    const auto l = medir(b, seno(440.0 * std::exp2(-10.0 / 1200.0), 2048, 48000), 48000);
    ASSERT_TRUE(l.has_value());
    EXPECT_NEAR(l->fase_estroboscopica_rad, 2.0f * std::numbers::pi_v<float> - 0.25f, 0.01f);
}

// --- Forma JSON de la lectura --------------------------------------------------

TEST(Afinador, LecturaEnJsonConSusClavesEnOrden) {
    LecturaAfinador l;
    l.frecuencia_medida_hz = 440.02;
    l.frecuencia_objetivo_hz = 440.0;
    l.nota_anglo = "A4";
    l.nota_latina = "La4";
    l.octava = 4;
    l.desviacion_cents = 0.08;
    l.claridad_nsdf = 0.5f;
    l.inarmonicidad_b = 0.007556;
    l.fase_estroboscopica_rad = 0.1f;
    l.armonicos_16[0] = 1.0f;
    l.armonicos_16[1] = 0.25f;
    l.afinado_bloqueado = true;
    l.temperamento_nombre = std::string(nombre_temperamento(Temperamento::MesotonicoCuartoComa));
    std::string s = "x";
    // The text is appended, not overwritten, which keeps the "x". Keys come in a fixed order, and
    // doubles always carry a decimal (440.0) in their shortest form, as does a float like 0.1f.
    serializar_lectura_afinador(l, s);
    EXPECT_EQ(s,
              "x{\"frecuencia_medida_hz\":440.02,\"frecuencia_objetivo_hz\":440.0,\"nota_anglo\":\"A4\","
              "\"nota_latina\":\"La4\",\"octava\":4,\"desviacion_cents\":0.08,\"claridad_nsdf\":0.5,"
              "\"inarmonicidad_b\":0.007556,\"fase_estroboscopica_rad\":0.1,\"armonicos_16\":[1.0,0.25,0.0,0.0,0.0,"
              "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],\"afinado_bloqueado\":true,"
              "\"temperamento_nombre\":\"Mesotónico 1/4 (Quirvano)\"}");

    // Un valor que desborda a infinito se escribe null; el resto no cambia.
    l.frecuencia_medida_hz = std::numeric_limits<double>::infinity();
    // NaN and −infinity are also written as null, in scalars and inside the harmonics array,
    // without breaking the keys around them.
    l.claridad_nsdf = std::numeric_limits<float>::quiet_NaN();
    l.armonicos_16[2] = -std::numeric_limits<float>::infinity();
    l.octava = -1;
    l.afinado_bloqueado = false;
    s.clear();
    serializar_lectura_afinador(l, s);
    EXPECT_NE(s.find("{\"frecuencia_medida_hz\":null,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"claridad_nsdf\":null,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"armonicos_16\":[1.0,0.25,null,0.0,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"octava\":-1,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"afinado_bloqueado\":false,"), std::string::npos) << s;
}

TEST(Afinador, MesotonicoEnCadaLectura) {
    EstadoAfinador e = crear_afinador(2048);
    // Identifier 3 selects the meantone temperament. Its name must appear both in the reading and
    // in its JSON.
    e.temperamento = temperamento_de_id(3);
    const auto l = medir(e, seno(330.0, 2048, 48000), 48000);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->temperamento_nombre, "Mesotónico 1/4 (Quirvano)");
    std::string s;
    serializar_lectura_afinador(*l, s);
    EXPECT_NE(s.find("\"temperamento_nombre\":\"Mesotónico 1/4 (Quirvano)\"}"), std::string::npos);
}

// --- Las seis cuerdas ------------------------------------------------------------

TEST(SeisCuerdas, EsperadasSegunElLa4YSilencio) {
    // Expected frequencies scale with the reference: 82.41 × 442/440 ≈ 82.78, rounded to
    // hundredths. With no samples or only silence, detected equals expected, the deviation is 0
    // and the energy is 0.
    EstadoAfinador e = crear_afinador(2048);
    e.a4_referencia_hz = 442.0;
    const std::vector<float> ceros(2048, 0.0f);
    for (std::size_t c : {std::size_t{0}, ceros.size()}) {
        const auto l = analizar_seis_cuerdas(e, ceros.data(), c, 48000);
        const double esperadas[6] = {82.78, 110.5, 147.5, 196.89, 248.06, 331.13};
        const std::uint8_t numeros[6] = {6, 5, 4, 3, 2, 1};
        const char* nombres[6] = {"E2", "A2", "D3", "G3", "B3", "E4"};
        for (std::size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(nombres[i]);
            EXPECT_EQ(l[i].numero_cuerda, numeros[i]);
            EXPECT_EQ(l[i].nombre, nombres[i]);
            EXPECT_DOUBLE_EQ(l[i].frecuencia_esperada_hz, esperadas[i]);
            EXPECT_DOUBLE_EQ(l[i].frecuencia_detectada_hz, esperadas[i]);
            EXPECT_EQ(l[i].desviacion_cents, 0.0);
            EXPECT_EQ(l[i].energia, 0.0f);
        }
    }
}

// Deviations are compared with EXPECT_DOUBLE_EQ, so the reported cents must equal the offset
// requested (30, 0, −20, −12), not merely come near it.
TEST(SeisCuerdas, DesviacionYEnergiaDeCadaCuerda) {
    struct Caso {
        const char* nombre;
        double frecuencia;
        std::uint32_t tasa;
        std::size_t muestras;
        std::size_t cuerda;  // índice: 0 = sexta
        double cents;
    };
    const std::vector<Caso> casos{
        {"La2 30 cents alto", 110.0 * std::exp2(30.0 / 1200.0), 48000, 2048, 1, 30.0},
        {"Re3 justo", 146.8323839587038, 48000, 2048, 2, 0.0},
        {"Mi4 20 cents bajo", 329.6275569128699 * std::exp2(-20.0 / 1200.0), 44100, 2048, 5, -20.0},
        // Un micrófono de 16 kHz se analiza a su frecuencia de verdad.
        {"Sol3 a 16 kHz", 195.9977179908746 * std::exp2(-12.0 / 1200.0), 16000, 2048, 3, -12.0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const EstadoAfinador e = crear_afinador(2048);
        const std::vector<float> x = seno(c.frecuencia, c.muestras, c.tasa, 1.0);
        const auto l = analizar_seis_cuerdas(e, x.data(), x.size(), c.tasa);
        EXPECT_DOUBLE_EQ(l[c.cuerda].desviacion_cents, c.cents);
        EXPECT_NEAR(l[c.cuerda].frecuencia_detectada_hz, c.frecuencia, 0.01);
        // A fondo de escala la energía se satura en 1.
        EXPECT_EQ(l[c.cuerda].energia, 1.0f);
    }
}

TEST(SeisCuerdas, RasgueoKarplusStrongAlAire) {
    ParametrosRasgueo r;
    for (const CuerdaAlAire& c : CUERDAS_GUITARRA) r.frecuencias.push_back(c.frecuencia_hz);
    r.frecuencia_muestreo = 48000;
    const std::vector<float> acorde = rasguear_acorde(r);
    const EstadoAfinador e = crear_afinador(2048);
    // Un segundo desde los 0,2 s: cada cuerda cerca de su tono, con energía.
    const auto l = analizar_seis_cuerdas(e, acorde.data() + 9600, 48000, 48000);
    for (const LecturaCuerda& c : l) {
        EXPECT_LE(std::abs(c.desviacion_cents), 4.0) << c.nombre;
        EXPECT_GT(c.energia, 0.0f) << c.nombre;
    }
}

TEST(SeisCuerdas, LecturaEnJson) {
    LecturaCuerda l{5, "A2", 110.0, 111.92, 30.0, 0.5f};
    std::string s;
    serializar_lectura_cuerda(l, s);
    EXPECT_EQ(s,
              "{\"numero_cuerda\":5,\"nombre\":\"A2\",\"frecuencia_esperada_hz\":110.0,"
              "\"frecuencia_detectada_hz\":111.92,\"desviacion_cents\":30.0,\"energia\":0.5}");
    // A non-finite energy is written as null.
    l.energia = std::numeric_limits<float>::infinity();
    s.clear();
    serializar_lectura_cuerda(l, s);
    EXPECT_NE(s.find("\"energia\":null}"), std::string::npos);
}

// --- El La4 de una grabación -------------------------------------------------------

std::vector<float> estereo(const std::vector<float>& mono) {
    // Copies each mono sample to both channels, interleaved, so the length doubles.
    std::vector<float> x(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i) x[2 * i] = x[2 * i + 1] = mono[i];
    return x;
}

TEST(La4Grabacion, MediaCircularDeLasNotas) {
    struct Caso {
        const char* nombre;
        std::vector<float> x;
        std::uint32_t tasa;
        double a4;
    };
    // Una melodía afinada a 432 Hz: La, Do#, Mi y La grave, medio segundo cada una.
    std::vector<float> melodia;
    // Each note is 24000 samples, half a second at 48 kHz. All of them, A, C#, E and the low A,
    // sit on the same 432 tuning.
    for (double semitonos : {0.0, 4.0, 7.0, -12.0}) {
        const auto nota = seno(432.0 * std::exp2(semitonos / 12.0), 24000, 48000);
        melodia.insert(melodia.end(), nota.begin(), nota.end());
    }
    const std::vector<Caso> casos{
        {"melodía a 432", estereo(melodia), 48000, 432.0},
        {"La 432 a 44,1 kHz", estereo(seno(432.0, 22050, 44100)), 44100, 432.0},
        // 1.024 muestras: una sola ventana de 512 cuadros.
        {"un bloque del latido", estereo(seno(432.0, 512, 48000)), 48000, 432.0},
        {"afinada a 440", estereo(seno(440.0, 8192, 48000)), 48000, 440.0},
        // Un semitono entero de distancia se lee como 440.
        {"un semitono alto", estereo(seno(440.0 * std::exp2(1.0 / 12.0), 8192, 48000)), 48000, 440.0},
        {"menos de 1.024 muestras", estereo(seno(432.0, 511, 48000)), 48000, 440.0},
        {"frecuencia 0", estereo(seno(432.0, 4096, 48000)), 0, 440.0},
        {"ruido", estereo(ruido(8192, 0.5f)), 48000, 440.0},
        {"silencio", std::vector<float>(8192, 0.0f), 48000, 440.0},
    };
    // A semitone off, too few frames, a zero rate, noise and silence all give the default of 440.
    for (const Caso& c : casos) EXPECT_DOUBLE_EQ(estimar_a4_grabacion(c.x.data(), c.x.size(), c.tasa), c.a4) << c.nombre;
}

TEST(La4Grabacion, LejosDe440SeLimitaA45Cents) {
    const auto a4 = [](double cents) {
        const auto x = estereo(seno(440.0 * std::exp2(cents / 1200.0), 8192, 48000));
        return estimar_a4_grabacion(x.data(), x.size(), 48000);
    };
    // 40 cents gives 440·2^(40/1200) ≈ 450.28, rounded to 450.3.
    EXPECT_DOUBLE_EQ(a4(40.0), std::round(440.0 * std::exp2(40.0 / 1200.0) * 10.0) / 10.0);
    // 47 cents is clamped to 45: 440·2^(45/1200) ≈ 451.59, shown as 451.6. The −47 case gives
    // 428.7 the same way.
    EXPECT_DOUBLE_EQ(a4(47.0), 451.6);
    EXPECT_DOUBLE_EQ(a4(-47.0), 428.7);
    // Una nota a más de 48 cents de su vecina no cuenta.
    EXPECT_DOUBLE_EQ(a4(49.5), 440.0);
}

}  // namespace
}  // namespace ridazer::musica
