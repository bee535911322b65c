/*
 * Tests the alert sounds. generar_chime builds a stereo chime at a given rate ending in a silent
 * tail whose length cuadros_cola_silencio gives, and interpretar_alerta maps a free-form name to
 * no alert, the chime, or a file name. cargar_alerta combines them, loading a named file from the
 * alert folder as stereo at the requested rate with the same tail. It falls back to the chime when
 * the name is refused, the file is missing or not sound, or it is a named pipe.
 */
#include "apoyo/archivos.h"
#include "locucion/alertas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "apoyo/carpeta_temporal.h"
#include "locucion/sonido_prueba.h"

namespace ridazer::locucion {
namespace {

namespace fs = std::filesystem;

// Creates a sonidos_alertas folder inside a fresh temporary root before each test; the members are
// declared in this order because raiz_ and carpeta_ are initialised from temporal_.
class CarpetaAlertas : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(carpeta_); }
    // Un tono corto y reconocible (mono, 0,1 s a 22.050 Hz).
    std::string tono() { return pruebas_locucion::wav_pcm16(pruebas_locucion::seno(2205, 500.0, 22050), 22050, 1); }

    pruebas::CarpetaTemporal temporal_;
    fs::path raiz_ = temporal_.ruta();
    fs::path carpeta_ = raiz_ / "sonidos_alertas";
};

TEST(Chime, LongitudPrimerParYTope) {
    const auto c48 = generar_chime(48000);
    // 209280 = 2 × (96000 + 8640): two seconds of sound at 48000 Hz plus the tail, times two
    // channels; at 44100 Hz it is 88200 + 7938, and both tails last 0.18 s.
    EXPECT_EQ(c48.size(), 209280u);
    EXPECT_EQ(generar_chime(44100).size(), 2u * (88200u + 7938u));
    // A rate of zero yields an empty buffer.
    EXPECT_TRUE(generar_chime(0).empty());
    EXPECT_EQ(c48[0], 0.0f);
    EXPECT_EQ(c48[1], 0.0f);
    float pico = 0.0f;
    for (float m : c48) pico = std::max(pico, std::fabs(m));
    EXPECT_LE(pico, 0.68f);
    EXPECT_GT(pico, 0.3f);
    // La cola: 8.640 cuadros de silencio exacto.
    for (std::size_t i = 2 * 96000; i < c48.size(); ++i) ASSERT_EQ(c48[i], 0.0f) << i;
    // El primer tono se inclina a la izquierda; el segundo (desde 0,32 s) a la derecha.
    double izq = 0, der = 0;
    // Frames 1000 to 14999 lie in the first tone, which ends before 0.32 s × 48000 = 15360 frames;
    // even indices are left, odd are right.
    for (std::size_t j = 1000; j < 15000; ++j) {
        izq += std::fabs(c48[2 * j]);
        der += std::fabs(c48[2 * j + 1]);
    }
    EXPECT_GT(izq, der);
    // The cached chime for the same rate equals a freshly generated one.
    EXPECT_EQ(chime_en_cache(48000), c48);
    EXPECT_EQ(cuadros_cola_silencio(44100), 7938u);
    EXPECT_EQ(cuadros_cola_silencio(48000), 8640u);
}

TEST(InterpretarAlerta, Nombres) {
    struct Caso {
        const char* nombre;
        TipoAlerta tipo;
        const char* archivo;
    };
    // Names are trimmed and compared without case; chime words and an empty name give the chime,
    // none words give no alert, and other allowed names become a lowercase file name whose missing
    // extension becomes .wav.
    const Caso casos[] = {
        {" Chime_Tubular ", TipoAlerta::Chime, ""}, {"", TipoAlerta::Chime, ""},
        {"TRUE", TipoAlerta::Chime, ""},           {"tubular", TipoAlerta::Chime, ""},
        {"NINGUNO", TipoAlerta::Ninguna, ""},      {"none", TipoAlerta::Ninguna, ""},
        {"false", TipoAlerta::Ninguna, ""},        {"\tsin_alerta\n", TipoAlerta::Ninguna, ""},
        {"gong", TipoAlerta::Archivo, "gong.wav"}, {"gong.MP3", TipoAlerta::Archivo, "gong.mp3"},
        {"Gong.Wav", TipoAlerta::Archivo, "gong.wav"}, {"ab", TipoAlerta::Archivo, "ab.wav"},
        {"campana-cena_2", TipoAlerta::Archivo, "campana-cena_2.wav"},
        // Fuera de [A-Za-z0-9_.-] o con "..": nunca se busca.
        {"../x", TipoAlerta::Chime, ""},           {"a/b", TipoAlerta::Chime, ""},
        {"..", TipoAlerta::Chime, ""},             {"campana cena", TipoAlerta::Chime, ""},
        {"ñandú", TipoAlerta::Chime, ""},
    };
    for (const Caso& c : casos) {
        const AlertaPedida a = interpretar_alerta(c.nombre);
        EXPECT_EQ(a.tipo, c.tipo) << c.nombre;
        EXPECT_EQ(a.archivo, c.archivo) << c.nombre;
    }
}

TEST_F(CarpetaAlertas, ArchivoMonoSaleEstereoALaFrecuenciaPedidaConSuCola) {
    pruebas::escribir_archivo(carpeta_ / "gong.wav", tono());
    // Gong matches gong.wav without case; the 22050 Hz mono tone is resampled to 48000 Hz.
    const auto b = cargar_alerta("Gong", 48000, carpeta_);
    // round(2205 × 48000 / 22050) = 4800 cuadros de voz y 8.640 de silencio.
    ASSERT_EQ(b.size(), 2u * (4800u + 8640u));
    // Mono samples are copied to both channels.
    for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(b[2 * i], b[2 * i + 1]);
    for (std::size_t i = 2 * 4800; i < b.size(); ++i) ASSERT_EQ(b[i], 0.0f);
    float pico = 0.0f;
    for (std::size_t i = 0; i < 2 * 4800; ++i) pico = std::max(pico, std::fabs(b[i]));
    EXPECT_GT(pico, 0.4f);
}

TEST_F(CarpetaAlertas, ElNombreEligeElArchivoYLoQueFaltaDaElChime) {
    pruebas::escribir_archivo(carpeta_ / "gong.mp3", tono());  // la extensión sólo decide el nombre
    pruebas::escribir_archivo(carpeta_ / "ab.wav", tono());
    pruebas::escribir_archivo(carpeta_ / "roto.wav", "esto no es sonido");
    pruebas::escribir_archivo(raiz_ / "x.wav", tono());  // fuera de la carpeta
    const auto chime = generar_chime(44100);
    // round(2205 × 44100 / 22050) = 4410 frames of tone plus the 7938-frame tail at 44100 Hz,
    // times two channels.
    const std::size_t tono_44 = 2u * (4410u + 7938u);
    EXPECT_EQ(cargar_alerta("gong.MP3", 44100, carpeta_).size(), tono_44);
    EXPECT_EQ(cargar_alerta("ab", 44100, carpeta_).size(), tono_44);
    // A missing file, a file that is not sound, and a name that would leave the folder all give
    // the chime.
    EXPECT_EQ(cargar_alerta("campana_cena", 44100, carpeta_), chime);
    EXPECT_EQ(cargar_alerta("roto", 44100, carpeta_), chime);
    EXPECT_EQ(cargar_alerta("../x", 44100, carpeta_), chime);
    EXPECT_EQ(cargar_alerta(" Chime_Tubular ", 44100, carpeta_), chime);
    EXPECT_TRUE(cargar_alerta("NINGUNO", 44100, carpeta_).empty());
}

TEST_F(CarpetaAlertas, UnaTuberiaConNombreNoSeAbre) {
    // mkfifo creates a named pipe called tubo.wav; loading it must return the chime instead of
    // reading from the pipe.
    ASSERT_EQ(::mkfifo((carpeta_ / "tubo.wav").c_str(), 0600), 0);
    EXPECT_EQ(cargar_alerta("tubo", 22050, carpeta_), generar_chime(22050));
}

}  // namespace
}  // namespace ridazer::locucion
