// Análisis acústico: las piezas puras (tempo, plantillas, tonalidad, secciones)
// y archivos hechos en la prueba con la orden ffmpeg (silencio, clics, senos de
// uno, dos y seis canales).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/ffmpeg_generador.h"
#include "musica/analizador_acustico_offline.h"

namespace ridazer::musica {
namespace {

using pruebas_ffmpeg::CarpetaTemporal;
using pruebas_ffmpeg::ejecutar_ffmpeg;
using pruebas_ffmpeg::hay_ffmpeg;

// ---------------------------------------------------------------- piezas puras

TEST(TempoAcustico, PlegadoYRedondeo) {
    // Raw tempos are folded by doubling or halving (60 → 120, 200 → 100, 64.9 → 129.8), while 130
    // and 190 stay. The result is rounded to one decimal (120.18605 → 120.2).
    struct Caso {
        float crudo;
        double esperado;
    };
    for (const Caso& c : {Caso{60.0f, 120.0}, Caso{200.0f, 100.0}, Caso{130.0f, 130.0}, Caso{64.9f, 129.8},
                          Caso{190.0f, 190.0}, Caso{120.18605f, 120.2}})
        EXPECT_DOUBLE_EQ(tempo_plegado(c.crudo), c.esperado) << c.crudo;
}

// Below 33,792 samples the estimate is the fixed 120.0. At exactly that length silence already
// gives 120.2, the same value the raw 120.18605 case rounds to. At 48 kHz silence gives 122.3.
TEST(TempoAcustico, PocasMuestrasDan120YElSilencioElRetardoPorOmision) {
    EXPECT_DOUBLE_EQ(estimar_bpm({}, 44100.0f), 120.0);
    EXPECT_DOUBLE_EQ(estimar_bpm(std::vector<float>(33791, 0.5f), 44100.0f), 120.0);
    // Desde 1.024 + 32.768 muestras se estima: el silencio no tiene ataques y
    // queda el retardo por omisión (43 tramas a 44,1 kHz, 46 a 48 kHz).
    EXPECT_DOUBLE_EQ(estimar_bpm(std::vector<float>(33792, 0.0f), 44100.0f), 120.2);
    EXPECT_DOUBLE_EQ(estimar_bpm(std::vector<float>(60 * 48000, 0.0f), 48000.0f), 122.3);
}

// A burst every 0.6 s is 60 / 0.6 = 100 pulses per minute. Each burst is 200 samples alternating
// ±0.8, and the estimate may be off by up to 2.
TEST(TempoAcustico, ClicsA100PulsosPorMinuto) {
    const float r = 44100.0f;
    std::vector<float> m(static_cast<std::size_t>(30 * r), 0.0f);
    const std::size_t periodo = static_cast<std::size_t>(0.6f * r);
    for (std::size_t i = 0; i < m.size(); i += periodo)
        for (std::size_t k = 0; k < 200 && i + k < m.size(); ++k) m[i + k] = (k % 2 ? 0.8f : -0.8f);
    EXPECT_NEAR(estimar_bpm(m, r), 100.0, 2.0);
}

// Classes not listed stay at zero.
PerfilAlturas perfil(std::initializer_list<std::pair<int, float>> valores) {
    PerfilAlturas p{};
    for (auto [clase, v] : valores) p[static_cast<std::size_t>(clase)] = v;
    return p;
}

// Each template is scored at a given root and gives no value when its threshold is not met. The
// rows used are 0 major, 1 minor, 4 maj7, 5 sixth, 11 sus4 and 15 aug.
TEST(PlantillasAcorde, TercioEnDoMiSol) {
    const float t = 1.0f / 3.0f;
    const PerfilAlturas p = perfil({{0, t}, {4, t}, {7, t}});
    const AcordePaso a = acorde_de_perfil(p);
    EXPECT_EQ(a.c, "C");
    EXPECT_EQ(a.pc, (std::vector<std::uint8_t>{0, 4, 7}));
    struct Caso {
        std::uint8_t raiz;
        std::size_t fila;
        std::optional<float> puntos;
    };
    const Caso casos[] = {
        {0, 0, 0.926f},       // C
        {4, 1, 0.552f},       // Em
        {0, 15, 0.540f},      // Caug
        {9, 1, 0.485f},       // Am
        {0, 5, std::nullopt},   // C6: su umbral en A no se alcanza
        {0, 4, std::nullopt},   // Cmaj7
        {0, 11, std::nullopt},  // Csus4
    };
    for (const Caso& c : casos) {
        const auto puntos = puntuar_plantilla(p, c.raiz, PLANTILLAS_ACORDE[c.fila]);
        ASSERT_EQ(puntos.has_value(), c.puntos.has_value()) << int(c.raiz) << " fila " << c.fila;
        if (puntos) {
            // Las cifras de la tabla van a tres decimales.
            EXPECT_NEAR(*puntos, *c.puntos, 0.001f) << int(c.raiz) << " fila " << c.fila;
        }
    }
}

TEST(PlantillasAcorde, UnaSeptimaBajoSuUmbralNuncaSeElige) {
    // C, E y G flojos, Bb fuerte y el resto repartido: sin umbral, C7 ganaría.
    auto con_septima = [](float bb) {
        PerfilAlturas p{};
        const float resto = (1.0f - 0.3f - bb) / 8.0f;
        for (float& v : p) v = resto;
        p[0] = p[4] = p[7] = 0.1f;
        p[10] = bb;
        return p;
    };
    // Bb at 0.1099 fails the C7 threshold while 0.111 passes, so the threshold lies between those
    // two values.
    const PerfilAlturas bajo = con_septima(0.1099f);
    EXPECT_FALSE(puntuar_plantilla(bajo, 0, PLANTILLAS_ACORDE[2]).has_value());
    EXPECT_NE(acorde_de_perfil(bajo).c, "C7");
    EXPECT_EQ(acorde_de_perfil(con_septima(0.111f)).c, "C7");
}

// There are 16 templates. An all-zero profile falls back to C with classes {0, 4, 7}.
TEST(PlantillasAcorde, TablaYSilencio) {
    EXPECT_EQ(PLANTILLAS_ACORDE.size(), 16u);
    EXPECT_EQ(PLANTILLAS_ACORDE[8].sufijo, "m6/9");
    const AcordePaso a = acorde_de_perfil(PerfilAlturas{});
    EXPECT_EQ(a.c, "C");
    EXPECT_EQ(a.pc, (std::vector<std::uint8_t>{0, 4, 7}));
    // Am da sus clases en el orden de la plantilla.
    const AcordePaso am = acorde_de_perfil(perfil({{9, 0.4f}, {0, 0.3f}, {4, 0.3f}}));
    EXPECT_EQ(am.c, "Am");
    // The classes start at the root and follow the template's intervals: A, C, E.
    EXPECT_EQ(am.pc, (std::vector<std::uint8_t>{9, 0, 4}));
}

TEST(TonalidadAcustica, EmpatesYPerfiles) {
    // Todo a cero: cada lectura puntúa 0 y sólo la primera (C mayor) supera −2.
    EXPECT_EQ(tonalidad_de_perfil({}), "C Major");
    std::array<double, 12> la_menor{};
    // Rotates the minor profile so that its tonic lands on class 9 (A).
    for (std::size_t k = 0; k < 12; ++k) la_menor[(9 + k) % 12] = PERFIL_MENOR[k];
    EXPECT_EQ(tonalidad_de_perfil(la_menor), "A Minor");
    // La tríada de C: C mayor (15,92) por delante de E menor (15,69).
    std::array<double, 12> triada{};
    triada[0] = triada[4] = triada[7] = 1.0;
    EXPECT_EQ(tonalidad_de_perfil(triada), "C Major");
}

// The sections grow with the duration. Up to 25 s there is only the intro, and 26 s adds a verse
// at 4. The starts match 15 %, 35 %, 55 % and 75 % of the duration, rounded: 0.15 × 130 = 19.5 →
// 20, and 0.15 × 26 = 3.9 → 4.
TEST(SeccionesAcusticas, PlanPorDuracion) {
    struct Caso {
        double d;
        std::vector<std::pair<float, std::string>> esperado;
    };
    const std::vector<Caso> casos = {
        {1.0, {{0, "Intro"}}},
        {25.0, {{0, "Intro"}}},
        {26.0, {{0, "Intro"}, {4, "Verso 1"}}},
        {60.0, {{0, "Intro"}, {9, "Verso 1"}, {21, "Estribillo"}}},
        {130.0, {{0, "Intro"}, {20, "Verso 1"}, {46, "Estribillo"}, {72, "Verso 2"}}},
        {180.09,
         {{0, "Intro"}, {27, "Verso 1"}, {63, "Estribillo"}, {99, "Verso 2"}, {135, "Solo / Puente"}, {158, "Outro"}}},
    };
    for (const Caso& c : casos) {
        const auto s = plan_secciones(c.d);
        ASSERT_EQ(s.size(), c.esperado.size()) << c.d;
        for (std::size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].t, c.esperado[i].first) << c.d;
            EXPECT_EQ(s[i].s, c.esperado[i].second) << c.d;
        }
    }
}

// One second is less than one analysis window, so there are no chords. The key and sections are
// the defaults for a short piece.
TEST(ArmoniaAcustica, MenosDeUnaVentana) {
    const Armonia a = analizar_armonia(std::vector<float>(44100, 0.25f), 44100.0f);
    EXPECT_TRUE(a.acordes.empty());
    EXPECT_EQ(a.tonalidad, "C Major");
    ASSERT_EQ(a.secciones.size(), 1u);
    EXPECT_EQ(a.secciones[0].s, "Intro");
    EXPECT_TRUE(a.es_instrumental);
}

// ---------------------------------------------------------------- archivos

class AnalisisArchivo : public ::testing::Test {
protected:
    // Every test here builds its inputs with ffmpeg, so without it they are skipped instead of
    // failing.
    void SetUp() override {
        if (!hay_ffmpeg()) GTEST_SKIP() << "sin la orden ffmpeg";
    }
    // Un archivo de la fuente lavfi dada, con los argumentos de salida dados.
    std::string generar(const std::string& nombre, const std::string& fuente, std::vector<std::string> salida) {
        const std::string ruta = dir_ / nombre;
        std::vector<std::string> a{"-f", "lavfi", "-i", fuente};
        a.insert(a.end(), salida.begin(), salida.end());
        a.push_back(ruta);
        EXPECT_TRUE(ejecutar_ffmpeg(a)) << nombre;
        return ruta;
    }
    // Mono digital silence at the given rate and length, encoded as FLAC.
    std::string silencio(const std::string& nombre, int tasa, int segundos) {
        return generar(nombre, "anullsrc=r=" + std::to_string(tasa) + ":cl=mono",
                       {"-t", std::to_string(segundos), "-c:a", "flac"});
    }
    CarpetaTemporal dir_;
};

// Silence takes the default tempo of 120.2. It gives one chord per 2 s window (t = 0, 2, … 58),
// each the silent fallback C. The sections match the plan for 60 s.
TEST_F(AnalisisArchivo, SesentaSegundosDeSilencio) {
    auto r = analizar_archivo(silencio("silencio.flac", 44100, 60));
    ASSERT_TRUE(r.ok()) << r.error();
    const AnalisisAcustico& a = *r;
    EXPECT_DOUBLE_EQ(a.bpm, 120.2);
    EXPECT_EQ(a.tonalidad, "C Major");
    EXPECT_EQ(a.compas, "4/4");
    ASSERT_EQ(a.acordes.size(), 30u);
    for (std::size_t i = 0; i < a.acordes.size(); ++i) {
        EXPECT_EQ(a.acordes[i].t, 2.0f * static_cast<float>(i));
        EXPECT_EQ(a.acordes[i].c, "C");
        EXPECT_EQ(a.acordes[i].pc, (std::vector<std::uint8_t>{0, 4, 7}));
    }
    ASSERT_EQ(a.secciones.size(), 3u);
    EXPECT_EQ(a.secciones[0].s, "Intro");
    EXPECT_EQ(a.secciones[0].t, 0.0f);
    EXPECT_EQ(a.secciones[1].s, "Verso 1");
    EXPECT_EQ(a.secciones[1].t, 9.0f);
    EXPECT_EQ(a.secciones[2].s, "Estribillo");
    EXPECT_EQ(a.secciones[2].t, 21.0f);
    EXPECT_TRUE(a.es_instrumental);
}

// The same silence at 48 kHz gives 122.3, because the sample rate affects the default tempo.
TEST_F(AnalisisArchivo, SilencioA48kHz) {
    auto r = analizar_archivo(silencio("silencio48.flac", 48000, 60));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_DOUBLE_EQ(r->bpm, 122.3);
}

// The sections match the plan for 180.09 s, so about three minutes are read even though the file
// is five minutes long.
TEST_F(AnalisisArchivo, CincoMinutosSoloDecodificaTres) {
    auto r = analizar_archivo(silencio("largo.flac", 44100, 300));
    ASSERT_TRUE(r.ok()) << r.error();
    // 90 ventanas de 2 s: tres minutos y no más de un paquete detrás.
    EXPECT_EQ(r->acordes.size(), 90u);
    const std::vector<std::pair<float, std::string>> esperado = {
        {0, "Intro"}, {27, "Verso 1"}, {63, "Estribillo"}, {99, "Verso 2"}, {135, "Solo / Puente"}, {158, "Outro"}};
    ASSERT_EQ(r->secciones.size(), esperado.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        EXPECT_EQ(r->secciones[i].t, esperado[i].first);
        EXPECT_EQ(r->secciones[i].s, esperado[i].second);
    }
}

// Half a second is below the sample minimum, so the tempo is the fixed 120.0 and there are no
// chords.
TEST_F(AnalisisArchivo, ArchivoCorto) {
    auto r = analizar_archivo(generar("corto.wav", "sine=frequency=440:sample_rate=44100:duration=0.5", {}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_DOUBLE_EQ(r->bpm, 120.0);
    EXPECT_TRUE(r->acordes.empty());
    EXPECT_EQ(r->tonalidad, "C Major");
    ASSERT_EQ(r->secciones.size(), 1u);
    EXPECT_TRUE(r->es_instrumental);
}

TEST_F(AnalisisArchivo, PistaDeClicsA100) {
    // Un clic de 5 ms cada 0,6 s.
    const std::string fuente = "aevalsrc=exprs='if(lt(mod(t\\,0.6)\\,0.005)\\,sin(2*PI*2000*t)\\,0)':s=44100:d=40";
    auto r = analizar_archivo(generar("clics.flac", fuente, {"-c:a", "flac"}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NEAR(r->bpm, 100.0, 2.0);
}

// Cada canal lleva el mismo seno con su ganancia: el análisis debe ser el del
// seno mono a la ganancia media (la pendiente, y con ella el tono, depende del nivel).
TEST_F(AnalisisArchivo, LosCanalesSePromedian) {
    struct Caso {
        const char* nombre;
        const char* disposicion;
        std::vector<double> ganancias;
    };
    const Caso casos[] = {
        {"estereo", "stereo", {0.6, 0.2}},
        {"seis", "5.1", {0.9, 0.0, 0.3, 0.0, 0.0, 0.6}},
    };
    const std::string seno = "sine=frequency=220:sample_rate=44100:duration=12";
    for (const Caso& c : casos) {
        // Each output channel k is gain k × input channel 0. The mean gain is 0.4 for stereo and
        // (0.9 + 0.3 + 0.6) / 6 = 0.3 for 5.1.
        std::string pan = std::string("pan=") + c.disposicion;
        double media = 0;
        for (std::size_t k = 0; k < c.ganancias.size(); ++k) {
            pan += "|c" + std::to_string(k) + "=" + std::to_string(c.ganancias[k]) + "*c0";
            media += c.ganancias[k];
        }
        media /= static_cast<double>(c.ganancias.size());
        auto varios = analizar_archivo(generar(std::string(c.nombre) + ".wav", seno, {"-af", pan, "-c:a", "pcm_f32le"}));
        auto mono = analizar_archivo(generar(std::string(c.nombre) + "_mono.wav", seno,
                                             {"-af", "volume=" + std::to_string(media), "-c:a", "pcm_f32le"}));
        auto fuerte = analizar_archivo(generar(std::string(c.nombre) + "_fuerte.wav", seno,
                                               {"-af", "volume=" + std::to_string(c.ganancias[0]), "-c:a", "pcm_f32le"}));
        ASSERT_TRUE(varios.ok() && mono.ok() && fuerte.ok()) << c.nombre;
        // Twelve seconds in 2 s windows gives six chords, and their names are joined for
        // comparison.
        ASSERT_EQ(varios->acordes.size(), 6u) << c.nombre;
        std::string a, b, f;
        for (std::size_t i = 0; i < 6; ++i) {
            a += varios->acordes[i].c + " ";
            b += mono->acordes[i].c + " ";
            f += fuerte->acordes[i].c + " ";
        }
        EXPECT_EQ(a, b) << c.nombre;
        EXPECT_EQ(varios->tonalidad, mono->tonalidad) << c.nombre;
        EXPECT_EQ(varios->es_instrumental, mono->es_instrumental) << c.nombre;
        // Con sólo el primer canal saldría otra cosa: la prueba distingue.
        EXPECT_NE(a, f) << c.nombre;
    }
}

// A missing file reports the path and the system error text. A folder fails on opening. Text bytes
// fail as an unknown format. A video with no sound has no audio track. A zero-length WAV yields no
// samples.
TEST_F(AnalisisArchivo, Errores) {
    const std::string falta = dir_ / "no_existe.flac";
    auto r = analizar_archivo(falta);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No se pudo abrir " + falta + ": No such file or directory");

    auto carpeta = analizar_archivo(dir_.ruta().string());
    ASSERT_FALSE(carpeta.ok());
    EXPECT_EQ(carpeta.error().rfind("No se pudo abrir ", 0), 0u) << carpeta.error();

    const std::string texto = dir_ / "notas.flac";
    pruebas_ffmpeg::escribir_bytes(texto, std::vector<std::uint8_t>(4000, 'x'));
    auto t = analizar_archivo(texto);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().rfind("Formato no soportado: ", 0), 0u) << t.error();

    auto video = analizar_archivo(generar("imagen.mkv", "color=c=black:s=16x16:d=1", {"-c:v", "ffv1"}));
    ASSERT_FALSE(video.ok());
    EXPECT_EQ(video.error(), "No se halló pista de audio");

    // Sólo la cabecera: no hay una muestra que leer.
    auto v = analizar_archivo(generar("vacio.wav", "anullsrc=r=44100:cl=mono", {"-t", "0"}));
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), "El archivo no produjo muestras de audio legibles");
}

// Un paquete dañado se salta y un archivo cortado da lo que alcanzó a leerse:
// en los dos casos hay análisis.
TEST_F(AnalisisArchivo, PaquetesDanadosYArchivoCortado) {
    const std::string ruta = generar("seno.flac", "sine=frequency=330:sample_rate=44100:duration=20", {"-c:a", "flac"});
    auto bytes = pruebas_ffmpeg::leer_bytes(ruta);
    // The file must be large enough for a 3,000-byte damaged range to fit after its middle.
    ASSERT_GT(bytes.size(), 20000u);

    auto danado = bytes;
    // Overwrites 3,000 bytes from the middle. The 20 s sine would give 10 windows, and 8 to 10 are
    // accepted.
    for (std::size_t i = danado.size() / 2; i < danado.size() / 2 + 3000; ++i) danado[i] = 0x55;
    const std::string ruta_danada = dir_ / "danado.flac";
    pruebas_ffmpeg::escribir_bytes(ruta_danada, danado);
    auto d = analizar_archivo(ruta_danada);
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_GE(d->acordes.size(), 8u);
    EXPECT_LE(d->acordes.size(), 10u);

    const std::string ruta_cortada = dir_ / "cortado.flac";
    // Keeps the first half of the bytes, about 10 s of audio, so 4 or 5 windows are expected.
    pruebas_ffmpeg::escribir_bytes(ruta_cortada, {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)});
    auto c = analizar_archivo(ruta_cortada);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_GE(c->acordes.size(), 4u);
    EXPECT_LE(c->acordes.size(), 5u);
}

}  // namespace
}  // namespace ridazer::musica
