// Capa FFmpeg: sondeo, parámetros, decodificación a flotante sin huecos,
// mezcla a estéreo, errores en español y MD5 exacto de los FLAC de prueba.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/ffmpeg/contenedor.h"
#include "lib/ffmpeg/lector_audio.h"
#include "lib/ffmpeg_generador.h"

using namespace ridazer::lib::ffmpeg;
using namespace ridazer::pruebas_ffmpeg;

namespace {

// Everything one full pass of decodificar gathers: the concatenated samples, the output channel
// count of the last Audio step, total frames, how many steps reported a damaged packet, and the
// step that ended the loop.
struct Decodificado {
    std::vector<float> muestras;
    std::uint32_t canales = 0;
    std::uint64_t cuadros = 0;
    int paquetes_danados = 0;
    PasoLectura final = PasoLectura::Fin;
    ParametrosAudio parametros;
};

// Opens the file, picks the default audio stream and drains a LectorAudio until a step other than
// Audio or PaqueteDanado comes back. On any setup failure it records a non-fatal expectation and
// returns the partly filled result, so callers see zero frames instead of crashing. mezclar is
// handed to LectorAudio::crear; the six-channel test shows true giving two output channels and
// false keeping all six.
Decodificado decodificar(const std::string& ruta, bool mezclar = true) {
    Decodificado d;
    auto c = Contenedor::abrir(ruta);
    EXPECT_TRUE(c.ok()) << ruta << ": " << (c.ok() ? "" : c.error());
    if (!c.ok()) return d;
    (void)c->leer_info_flujos();
    auto flujo = c->flujo_audio_predeterminado();
    EXPECT_TRUE(flujo.has_value());
    if (!flujo) return d;
    auto l = LectorAudio::crear(std::move(*c), *flujo, mezclar);
    EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error());
    if (!l.ok()) return d;
    d.parametros = l->parametros();
    for (;;) {
        PasoLectura p = l->siguiente();
        if (p == PasoLectura::Audio) {
            d.canales = l->canales_salida();
            // Each Audio step exposes cuadros() frames of canales_salida() floats, so frames times
            // channels values are appended; for example 1152 stereo frames append 2304 floats.
            d.muestras.insert(d.muestras.end(), l->muestras(), l->muestras() + l->cuadros() * l->canales_salida());
            d.cuadros += l->cuadros();
        } else if (p == PasoLectura::PaqueteDanado) {
            // Damaged packets are only counted; the loop keeps reading past them.
            ++d.paquetes_danados;
        } else {
            // Any other step ends decoding and is kept in final, which the tests expect to be Fin
            // for a complete run.
            d.final = p;
            break;
        }
    }
    return d;
}

// Root mean square over every sample of every channel; an empty vector returns 0 instead of
// dividing 0 by 0.
double rms(const std::vector<float>& m) {
    double s = 0;
    for (float x : m) s += double(x) * x;
    return m.empty() ? 0.0 : std::sqrt(s / double(m.size()));
}

class FormatoTest : public ::testing::TestWithParam<CasoFormato> {};

// For each format case, generates a sine file of known rate, channel count and frame count with
// the ffmpeg command. It then checks that decoding returns exactly that many frames, the codec
// family and rate, no damaged packets, and the expected loudness.
TEST_P(FormatoTest, DecodificaSusCuadrosExactosYSuTasa) {
    if (!hay_ffmpeg()) GTEST_SKIP() << "sin la orden ffmpeg";
    const CasoFormato& c = GetParam();
    CarpetaTemporal dir;
    std::string ruta = dir / c.archivo;
    ASSERT_TRUE(generar_seno(ruta, c.tasa, c.canales, c.cuadros, c.codec)) << c.nombre;

    Decodificado d = decodificar(ruta);
    EXPECT_EQ(d.final, PasoLectura::Fin);
    EXPECT_EQ(d.parametros.codec, c.familia);
    ASSERT_TRUE(d.parametros.frecuencia.has_value());
    EXPECT_EQ(*d.parametros.frecuencia, c.tasa);
    EXPECT_EQ(d.canales, c.canales);
    // Exact frame equality means gaps or extra padding at either end fail; the case name is
    // printed to tell formats apart.
    EXPECT_EQ(d.cuadros, c.cuadros) << c.nombre;
    EXPECT_EQ(d.paquetes_danados, 0);
    // Un seno de amplitud 1/8 (el de lavfi): rms ≈ 0.088 en todos los códecs.
    EXPECT_NEAR(rms(d.muestras), 0.125 / std::sqrt(2.0), 0.01) << c.nombre;
}

// Each format case becomes its own test, named after its nombre field.
INSTANTIATE_TEST_SUITE_P(Formatos, FormatoTest, ::testing::ValuesIn(casos_formato()),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

TEST(LectorAudio, MasDeDosCanalesSeMezclanAEstereoSinSaturar) {
    if (!hay_ffmpeg()) GTEST_SKIP() << "sin la orden ffmpeg";
    CarpetaTemporal dir;
    std::string ruta = dir / "51.flac";
    // Seis canales a escala plena (onda cuadrada suave de volumen alto).
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=2", "-af",
                                 "volume=7.9,atrim=end_sample=96000," + reparto_canales(6), "-c:a", "flac", ruta}));
    Decodificado d = decodificar(ruta);
    // The source parameters still report six channels while the mixed output has two.
    EXPECT_EQ(d.parametros.canales.value_or(0), 6u);
    EXPECT_EQ(d.canales, 2u);
    // atrim end_sample=96000 cuts the input at 2 s × 48000 Hz = 96000 frames, and mixing must not
    // change the frame count.
    EXPECT_EQ(d.cuadros, 96000u);
    // The sine has amplitude 1/8 and volume=7.9 lifts it to about 0.99 per channel. Folding six
    // such channels into two must stay within full scale yet peak above 0.5, so the mix neither
    // clips nor goes quiet.
    float pico = 0;
    for (float x : d.muestras) pico = std::max(pico, std::fabs(x));
    EXPECT_LE(pico, 1.0f);
    EXPECT_GT(pico, 0.5f);

    // With mezclar false the same file keeps its six channels and the same 96000 frames.
    Decodificado todos = decodificar(ruta, false);
    EXPECT_EQ(todos.canales, 6u);
    EXPECT_EQ(todos.cuadros, 96000u);
}

// Cada FLAC válido del juego de pruebas lleva en STREAMINFO el MD5 de sus
// muestras: decodificado a flotante y vuelto a su profundidad debe dar el mismo.
TEST(LectorAudio, FlacDePruebaBitExactos) {
    int vistos = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(RIDAZER_FIXTURES) + "/flac")) {
        std::string nombre = e.path().filename().string();
        // rfind at position 0 is a starts-with test, so only files named subset-… are checked and
        // other fixtures such as faulty-… are skipped.
        if (e.path().extension() != ".flac" || nombre.rfind("subset-", 0) != 0) continue;
        SCOPED_TRACE(nombre);
        InfoFlac info;
        // The expected rate, bit depth, channels, frames and MD5 come from the file's own
        // STREAMINFO block, read apart from the decoder.
        ASSERT_TRUE(leer_streaminfo(e.path().string(), info));
        // Decoded without mixing so every channel takes part in the hash.
        Decodificado d = decodificar(e.path().string(), false);
        EXPECT_EQ(d.final, PasoLectura::Fin);
        EXPECT_EQ(d.paquetes_danados, 0);
        EXPECT_EQ(d.parametros.frecuencia.value_or(0), info.tasa);
        EXPECT_EQ(d.parametros.bits_por_muestra.value_or(0), info.bits);
        EXPECT_EQ(d.canales, info.canales);
        EXPECT_EQ(d.cuadros, info.cuadros);
        std::vector<std::uint8_t> bytes;
        // Floats are turned back into little-endian integers of the original bit depth; if any
        // sample did not round-trip exactly, the MD5 differs.
        ASSERT_TRUE(a_enteros_le(d.muestras.data(), d.muestras.size(), info.bits, bytes));
        EXPECT_EQ(md5_hex(bytes.data(), bytes.size()), info.md5);
        ++vistos;
    }
    // At least six files are required so an empty or misplaced fixture folder cannot pass with
    // zero iterations.
    EXPECT_GE(vistos, 6);
}

TEST(Contenedor, ErroresEnEspanol) {
    CarpetaTemporal dir;
    // A path inside a fresh temporary folder that is never created.
    auto no_existe = Contenedor::abrir(dir / "no_existe.flac");
    ASSERT_FALSE(no_existe.ok());
    EXPECT_NE(no_existe.error().find("no se pudo abrir el archivo"), std::string::npos);

    std::string texto = dir / "texto.mp3";
    // 3000 bytes of 'x' under an .mp3 name: opening must fail with a non-empty message that does
    // not contain the English word Invalid.
    escribir_bytes(texto, std::vector<std::uint8_t>(3000, 'x'));
    auto basura = Contenedor::abrir(texto);
    ASSERT_FALSE(basura.ok());
    EXPECT_FALSE(basura.error().empty());
    EXPECT_EQ(basura.error().find("Invalid"), std::string::npos) << basura.error();

    auto faltan = Contenedor::abrir(std::string(RIDAZER_FIXTURES) +
                                    "/flac/faulty-06_-_missing_streaminfo_metadata_block.flac");
    ASSERT_FALSE(faltan.ok());
    // A FLAC without STREAMINFO must fail at open with this exact Spanish message.
    EXPECT_EQ(faltan.error(), "datos no válidos en el flujo de audio");
}

TEST(Contenedor, EtiquetasEImagenAdjunta) {
    auto c = Contenedor::abrir(std::string(RIDAZER_FIXTURES) + "/flac/subset-56_-_JPG_PICTURE.flac");
    ASSERT_TRUE(c.ok()) << c.error();
    auto imagenes = c->imagenes_adjuntas();
    ASSERT_EQ(imagenes.size(), 1u);
    EXPECT_EQ(imagenes[0].nombre_codec, "mjpeg");
    ASSERT_GE(imagenes[0].bytes.size(), 3u);
    // 0xFF 0xD8 is the JPEG start-of-image marker, so the attached bytes are the raw picture.
    EXPECT_EQ(imagenes[0].bytes[0], 0xFF);
    EXPECT_EQ(imagenes[0].bytes[1], 0xD8);
    EXPECT_EQ(c->nombre_formato(), "flac");

    // The Ogg half needs the ffmpeg command; without it the test ends here as passed on the
    // fixture checks, not skipped.
    if (!hay_ffmpeg()) return;
    CarpetaTemporal dir;
    std::string ruta = dir / "etiquetas.ogg";
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-metadata", "title=Canción",
                                 "-metadata", "artist=Intérprete", "-c:a", "libvorbis", ruta}));
    auto o = Contenedor::abrir(ruta);
    ASSERT_TRUE(o.ok());
    auto flujo = o->flujo_audio_predeterminado();
    ASSERT_TRUE(flujo);
    // The title may sit in the container tags or in the audio stream's tags, so both lists are
    // merged before searching.
    std::vector<Etiqueta> todas = o->etiquetas();
    auto del_flujo = o->etiquetas_flujo(*flujo);
    todas.insert(todas.end(), del_flujo.begin(), del_flujo.end());
    bool titulo = false;
    for (auto& e : todas) titulo |= (e.clave == "title" && e.valor == "Canción");
    EXPECT_TRUE(titulo);
}

// Un paquete dañado se salta y la decodificación sigue hasta el final.
TEST(LectorAudio, PaqueteDanadoSeDistingueYSeSalta) {
    if (!hay_ffmpeg()) GTEST_SKIP() << "sin la orden ffmpeg";
    CarpetaTemporal dir;
    std::string ruta = dir / "roto.mp3";
    ASSERT_TRUE(generar_seno(ruta, 44100, 2, 441000, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    // The MP3 holds 441000 frames, 10 s at 44100 Hz, so its midpoint lies deep inside the audio.
    auto b = leer_bytes(ruta);
    // Estropea el contenido de varias tramas a mitad de archivo (no sus cabeceras de sincronía).
    for (std::size_t i = b.size() / 2; i < b.size() / 2 + 4000; ++i)
        if (b[i] != 0xFF) b[i] = static_cast<std::uint8_t>(b[i] * 37 + 11);
    // The altered bytes are written back over the same file before decoding.
    escribir_bytes(ruta, b);
    Decodificado d = decodificar(ruta);
    EXPECT_EQ(d.final, PasoLectura::Fin);
    EXPECT_GT(d.paquetes_danados, 0);
    // More than 300000 of the 441000 frames, about 68%, must still decode, showing that decoding
    // resumed after the damaged packets.
    EXPECT_GT(d.cuadros, 300000u);
}

}  // namespace
