// Pistas en RAM: carga con cabeza y decodificación de fondo, formatos, ganancias,
// discriminadores, cuarentena, operaciones DIGICOM y lectura concurrente.
#include "motor/precarga_ram/digicom.h"
#include "motor/precarga_ram/precarga_ram.h"
#include "motor/precarga_ram/precarga_ram_motor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

#include "comun/consola.h"
#include "lib/ffmpeg/lector_audio.h"
#include "lib/ffmpeg_generador.h"

using namespace ridazer::motor;
using namespace ridazer::pruebas_ffmpeg;
using ridazer::comun::CapturaConsola;
using ridazer::comun::Flujo;
namespace ff = ridazer::lib::ffmpeg;

namespace {

// Upper bound for each wait on background decoding; the longest track generated here is two
// minutes, and a loaded machine may decode slowly.
constexpr auto PLAZO = std::chrono::seconds(120);

// Expected wording of the white-noise rejection; whole error and console lines are compared
// against it, so any change to the loader's text must be mirrored here.
const std::string TEXTO_RUIDO = "Ruido blanco / Audio corrupto detectado (Discriminador Acústico de Integridad)";
// Error returned for a path already in quarantine; getting it shows the file was not opened again.
const std::string TEXTO_CUARENTENA = "Ruta bloqueada por Anticuerpo Inmunológico (archivo corrupto conocido)";

// Decodificación de referencia con la capa FFmpeg (canales como vengan).
struct Referencia {
    // Samples as the FFmpeg layer hands them back, interleaved with canales values per frame.
    std::vector<float> muestras;
    std::uint32_t canales = 0;
};
// Decodes the file on its own, apart from the preload, to give a reference for exact comparisons;
// an empty result with canales 0 means opening or reader creation failed.
Referencia referencia(const std::string& ruta, bool mezclar = true) {
    Referencia r;
    auto c = ff::Contenedor::abrir(ruta);
    if (!c.ok()) return r;
    (void)c->leer_info_flujos();
    // El flujo se elige antes de entregar el contenedor: el orden en que se evalúan
    // los argumentos no está fijado.
    const int flujo = *c->flujo_audio_predeterminado();
    auto l = ff::LectorAudio::crear(std::move(*c), flujo, mezclar);
    if (!l.ok()) return r;
    for (;;) {
        auto p = l->siguiente();
        // A damaged packet is skipped instead of ending the read; any step other than audio ends
        // the loop.
        if (p == ff::PasoLectura::PaqueteDanado) continue;
        if (p != ff::PasoLectura::Audio) break;
        r.canales = l->canales_salida();
        // Appends cuadros × canales_salida floats per step, so the vector stays interleaved in the
        // reader's output layout.
        r.muestras.insert(r.muestras.end(), l->muestras(), l->muestras() + l->cuadros() * l->canales_salida());
    }
    return r;
}

// Copies every decoded sample into a new vector; the EXPECT records a failure if copiar_muestras
// hands back fewer samples than were counted just before.
std::vector<float> todas(const PistaEnRam& p) {
    std::vector<float> v(p.muestras_decodificadas());
    EXPECT_EQ(p.copiar_muestras(0, v.data(), v.size()), v.size());
    return v;
}

// Loads from offset 0 and blocks until background decoding finishes, so callers can read every
// sample; on failure it records a test failure and returns a default PistaEnRam.
PistaEnRam cargar_completa(const std::string& ruta, double duracion = 0.0) {
    auto r = precargar_en_ram(ruta, 0.0, duracion);
    EXPECT_TRUE(r.ok()) << ruta << ": " << (r.ok() ? "" : r.error());
    if (!r.ok()) return {};
    EXPECT_TRUE(r->muestras->esperar_completa(PLAZO));
    return std::move(r).valor();
}

// Espera (con plazo) a que la consola capture una línea.
bool espera_linea(const CapturaConsola& cap, Flujo flujo, const std::string& texto) {
    // Polls up to 10,000 times at 5 ms, about 50 seconds, because the background decoder prints
    // its line from another thread after loading has returned.
    for (int i = 0; i < 10000; ++i) {
        if (cap.contiene(flujo, texto)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// ------------------------------------------------------------------ formatos

class PrecargaFormatoTest : public ::testing::TestWithParam<CasoFormato> {};

// For each generated format, rate and original channel count are kept as metadata while the stored
// buffer is stereo, so muestras_decodificadas must be twice the frame count.
TEST_P(PrecargaFormatoTest, GuardaSusCuadrosExactosEnEstereoASuTasa) {
    if (!hay_ffmpeg()) GTEST_SKIP() << "sin la orden ffmpeg";
    const CasoFormato& c = GetParam();
    CarpetaTemporal dir;
    std::string ruta = dir / c.archivo;
    ASSERT_TRUE(generar_seno(ruta, c.tasa, c.canales, c.cuadros, c.codec));

    PistaEnRam p = cargar_completa(ruta);
    EXPECT_EQ(p.frecuencia_muestreo, c.tasa);
    EXPECT_EQ(p.canales, c.canales);
    EXPECT_EQ(p.muestras_decodificadas(), 2 * c.cuadros) << c.nombre;
    // Only these four codec families must set con_perdida; every other case must leave it false.
    const bool perdida = c.familia == ff::CodecAudio::Mp3 || c.familia == ff::CodecAudio::Aac ||
                         c.familia == ff::CodecAudio::Vorbis || c.familia == ff::CodecAudio::Opus;
    EXPECT_EQ(p.con_perdida, perdida);
    // nombre must be the bare file name, without the directory.
    EXPECT_EQ(p.nombre, c.archivo);
    // La duración es la que declara el contenedor (la de CAF con ALAC cuenta
    // el último paquete entero).
    EXPECT_NEAR(segundos_en_ram(&p), double(c.cuadros) / c.tasa, 0.1);
}

// The name generator turns each case's nombre into the test suffix, so those names must be unique
// and valid as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Formatos, PrecargaFormatoTest, ::testing::ValuesIn(casos_formato()),
                         [](const auto& caso) { return std::string(caso.param.nombre); });

// Ten seconds of mono at 44.1 kHz is 441,000 frames; stored as stereo it is 882,000 floats, and
// tamano_mb is 882,000 × 4 / 1,048,576 ≈ 3.36.
TEST(PrecargaRam, MonoDeDiezSegundosDuplicaCadaMuestra) {
    if (!hay_ffmpeg()) GTEST_SKIP();
    CarpetaTemporal dir;
    std::string ruta = dir / "mono.wav";
    ASSERT_TRUE(generar_seno(ruta, 44100, 1, 441000, {"-c:a", "pcm_s16le"}));
    PistaEnRam p = cargar_completa(ruta);
    EXPECT_EQ(p.canales, 1u);
    EXPECT_EQ(p.muestras_totales, 882000u);
    EXPECT_FLOAT_EQ(p.tamano_mb, 882000.0f * 4 / 1048576);
    EXPECT_FALSE(p.con_perdida);
    EXPECT_EQ(p.bits_por_muestra, 16u);
    auto v = todas(p);
    ASSERT_EQ(v.size(), 882000u);
    Referencia ref = referencia(ruta);
    ASSERT_EQ(ref.canales, 1u);
    ASSERT_EQ(ref.muestras.size(), 441000u);
    // Each reference sample must appear bit-identical in both the left and right slot of its
    // frame.
    for (std::size_t i = 0; i < ref.muestras.size(); ++i) {
        ASSERT_EQ(v[2 * i], ref.muestras[i]) << i;
        ASSERT_EQ(v[2 * i + 1], ref.muestras[i]) << i;
    }
}

// Both files come from the same sine raised by the volume filter so the peak exceeds 0.9; the MP3
// must be stored as reference × FACTOR_CON_PERDIDA and the FLAC exactly as decoded.
TEST(PrecargaRam, ConPerdidaSeGuardaAlFactorYSinPerdidaTalCual) {
    if (!hay_ffmpeg()) GTEST_SKIP();
    CarpetaTemporal dir;
    std::string mp3 = dir / "a.mp3", flac = dir / "a.flac";
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=4", "-af",
                                 "volume=7.5," + reparto_canales(2), "-c:a", "libmp3lame", "-b:a", "320k", mp3}));
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=4", "-af",
                                 "volume=7.5," + reparto_canales(2), "-c:a", "flac", flac}));
    for (const auto& [ruta, factor] : {std::pair{mp3, FACTOR_CON_PERDIDA}, std::pair{flac, 1.0f}}) {
        SCOPED_TRACE(ruta);
        PistaEnRam p = cargar_completa(ruta);
        auto v = todas(p);
        Referencia ref = referencia(ruta);
        ASSERT_EQ(v.size(), ref.muestras.size());
        float pico = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // Exact equality: the stored value must be the very float product computed here, not
            // merely close to it.
            ASSERT_EQ(v[i], factor == 1.0f ? ref.muestras[i] : ref.muestras[i] * factor) << i;
            pico = std::max(pico, std::fabs(ref.muestras[i]));
        }
        EXPECT_GT(pico, 0.9f);  // casi a escala plena
    }
    // Pins the lossy scaling factor, so a change to it is caught here as well as in the per-sample
    // checks.
    EXPECT_FLOAT_EQ(FACTOR_CON_PERDIDA, 0.841395f);
}

// Six 24-bit channels of 150,000 frames end up as 300,000 floats, the stereo size; the peak checks
// only show the mix is audible and does not exceed 1.
TEST(PrecargaRam, MasDeDosCanalesSeMezclanAEstereo) {
    if (!hay_ffmpeg()) GTEST_SKIP();
    CarpetaTemporal dir;
    std::string ruta = dir / "51.wav";
    ASSERT_TRUE(generar_seno(ruta, 48000, 6, 150000, {"-c:a", "pcm_s24le"}));
    PistaEnRam p = cargar_completa(ruta);
    EXPECT_EQ(p.canales, 6u);
    EXPECT_EQ(p.bits_por_muestra, 24u);
    EXPECT_EQ(p.muestras_decodificadas(), 300000u);
    EXPECT_EQ(p.muestras_totales, 300000u);
    auto v = todas(p);
    float pico = 0;
    for (float x : v) pico = std::max(pico, std::fabs(x));
    EXPECT_GT(pico, 0.05f);
    EXPECT_LE(pico, 1.0f);
}

// ------------------------------------------------------------------ cabeza y fondo

TEST(PrecargaRam, CortaSaleCompletaYLargaTerminaEnSegundoPlano) {
    if (!hay_ffmpeg()) GTEST_SKIP();
    CarpetaTemporal dir;
    std::string corta = dir / "corta.flac", larga = dir / "larga_fondo.flac";
    // One second of audio finishes within the load call, while thirty seconds return after the
    // head and finish in the background.
    ASSERT_TRUE(generar_seno(corta, 44100, 2, 44100, {"-c:a", "flac"}));
    ASSERT_TRUE(generar_seno(larga, 48000, 2, 48000 * 30, {"-c:a", "flac"}));

    // Capture starts before both loads so the background thread's completion message can be
    // caught.
    CapturaConsola cap;
    auto c = precargar_en_ram(corta, 0.0, 0.0);
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_TRUE(c->completa());
    EXPECT_EQ(c->muestras_decodificadas(), 88200u);

    // The 12.5 s offset is stored as given, while muestras_totales and duracion_segundos still
    // describe the whole 30 s file.
    auto l = precargar_en_ram(larga, 12.5, 0.0);
    ASSERT_TRUE(l.ok()) << l.error();
    EXPECT_GE(l->muestras_decodificadas(), muestras_cabeza(48000));
    // Head size per rate: 192,000 floats at 48 kHz is two seconds of stereo, while 176,400 at
    // 22.05 kHz is four seconds, so the head is not a fixed duration.
    EXPECT_EQ(muestras_cabeza(48000), 192000u);
    EXPECT_EQ(muestras_cabeza(22050), 176400u);
    EXPECT_EQ(l->offset_segundos, 12.5);
    EXPECT_DOUBLE_EQ(l->duracion_segundos, 30.0);
    EXPECT_EQ(l->muestras_totales, 2u * 48000 * 30);
    ASSERT_TRUE(l->muestras->esperar_completa(PLAZO));
    EXPECT_EQ(l->muestras_decodificadas(), 2u * 48000 * 30);
    EXPECT_TRUE(espera_linea(cap, Flujo::Salida,
                             "🧠 [Silencio Electromagnético] Pista 100% en RAM. Disco dormido: larga_fondo.flac"));
    // The short track is already complete when loading returns, and no completion line is expected
    // for it.
    EXPECT_FALSE(cap.contiene("Disco dormido: corta.flac"));
}

TEST(PrecargaRam, SinDuracionReservaPorDefectoYCuentaLoDecodificado) {
    if (!hay_ffmpeg()) GTEST_SKIP();
    CarpetaTemporal dir;
    std::string ruta = dir / "tuberia.flac";
    // Escrito por una tubería: el FLAC no lleva el total de muestras.
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=6", "-af", reparto_canales(2),
                                 "-c:a", "flac", "-f", "flac", "pipe:1"},
                                ruta));
    auto r = precargar_en_ram(ruta, 0.0, 0.0);
    ASSERT_TRUE(r.ok()) << r.error();
    // With no declared duration, muestras_totales falls back to the head size and the reservation
    // to at least RESERVA_SIN_DURACION; seconds in RAM then come from what was decoded, 6.0 here.
    EXPECT_EQ(r->duracion_segundos, 0.0);
    EXPECT_EQ(r->muestras_totales, muestras_cabeza(44100));
    EXPECT_GE(r->muestras->reserva_inicial(), RESERVA_SIN_DURACION);
    ASSERT_TRUE(r->muestras->esperar_completa(PLAZO));
    EXPECT_DOUBLE_EQ(segundos_en_ram(&*r), 6.0);

    // Una duración dada manda, y una absurda no impide la carga.
    auto absurda = precargar_en_ram(ruta, 0.0, 1e12);
    ASSERT_TRUE(absurda.ok()) << absurda.error();
    EXPECT_EQ(absurda->duracion_segundos, 1e12);
    // A duration of 1e12 s would call for a huge buffer; the initial reservation stays at or below
    // RESERVA_MAXIMA, and all 529,200 floats still arrive.
    EXPECT_LE(absurda->muestras->reserva_inicial(), MuestrasEnRam::RESERVA_MAXIMA);
    ASSERT_TRUE(absurda->muestras->esperar_completa(PLAZO));
    EXPECT_EQ(absurda->muestras_decodificadas(), 2u * 44100 * 6);
}

// A WAV with no samples loads as complete and empty, and loudness falls back to −15 dB with unity
// gain.
TEST(PrecargaRam, SinMuestrasQuedaVaciaYCompleta) {
    CarpetaTemporal dir;
    std::string ruta = dir / "vacio.wav";
    escribir_wav_flotante(ruta, 44100, 2, {});
    auto r = precargar_en_ram(ruta, 0.0, 0.0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->completa());
    EXPECT_EQ(r->muestras_decodificadas(), 0u);
    EXPECT_EQ(r->sonoridad_db, -15.0f);
    EXPECT_EQ(r->ganancia, 1.0f);
}

// ------------------------------------------------------------------ rechazos

TEST(PrecargaRam, RuidoBlancoSeRechazaYLaRutaQuedaEnCuarentena) {
    CarpetaTemporal dir;
    // Un nombre que no es UTF-8: se abre con sus bytes y se muestra con U+FFFD.
    std::string ruta = dir / "ruido\xff.wav";
    const std::string mostrada = dir / "ruido\xEF\xBF\xBD.wav";
    // A fixed seed makes the noise identical on every run, so the verdict does not vary.
    std::mt19937 gen(7);
    // Uniforme en ±0,52: rms ≈ 0,3.
    std::uniform_real_distribution<float> u(-0.52f, 0.52f);
    // One second of stereo at 44.1 kHz.
    std::vector<float> m(2 * 44100);
    for (float& x : m) x = u(gen);
    escribir_wav_flotante(ruta, 44100, 2, m);

    CapturaConsola cap;
    auto r = precargar_en_ram(ruta, 0.0, 0.0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Bloqueo Inmunológico de Seguridad: " + TEXTO_RUIDO);
    EXPECT_TRUE(cap.contiene(Flujo::Error,
                             "🚨 [Blindaje Acústico] ¡PELIGRO DE RUIDO BLANCO / DISCO ROTO EN " + mostrada + "! " +
                                 TEXTO_RUIDO));
    // The raw invalid byte must not reach any console output.
    EXPECT_FALSE(cap.contiene("\xff"));
    // Rejection puts the path in quarantine, checked below by loading it again after the file is
    // gone.
    EXPECT_TRUE(ruta_en_cuarentena(ruta));

    // La segunda vez ni se abre: aunque el archivo ya no exista.
    std::filesystem::remove(ruta);
    auto otra = precargar_en_ram(ruta, 0.0, 0.0);
    ASSERT_FALSE(otra.ok());
    EXPECT_EQ(otra.error(), TEXTO_CUARENTENA);
}

// A full-scale 1 kHz sine in both channels passes, loud uniform noise is flagged, and the same
// noise scaled by 0.05 is not.
TEST(PrecargaRam, DiscriminadorDeRuidoYSonoridad) {
    std::vector<float> seno(8192);
    for (std::size_t i = 0; i < seno.size() / 2; ++i)
        seno[2 * i] = seno[2 * i + 1] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0));
    EXPECT_FALSE(es_ruido_blanco(seno));
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> u(-0.52f, 0.52f);
    std::vector<float> ruido(8192);
    for (float& x : ruido) x = u(gen);
    EXPECT_TRUE(es_ruido_blanco(ruido));
    std::vector<float> flojo(8192);
    for (float& x : flojo) x = u(gen) * 0.05f;  // rms ≈ 0,015: no alcanza el umbral
    EXPECT_FALSE(es_ruido_blanco(flojo));

    // Sonoridad: casi todo bajo el umbral → valores por defecto.
    std::vector<float> silencio(10000, 0.0005f);
    for (int i = 0; i < 127; ++i) silencio[size_t(i) * 10] = 0.5f;
    Sonoridad s = ganancia_normalizacion(silencio);
    EXPECT_EQ(s.sonoridad_db, -15.0f);
    EXPECT_EQ(s.ganancia, 1.0f);
    // An empty input also yields unity gain.
    EXPECT_EQ(ganancia_normalizacion({}).ganancia, 1.0f);
    // Seno de amplitud 0,5: L = 20·log10(0,5/√2) − 0,691; ganancia −15 − L dB (bajo el techo de pico).
    std::vector<float> medio(seno);
    for (float& x : medio) x *= 0.5f;
    s = ganancia_normalizacion(medio);
    // For amplitude 0.5: 20·log10(0.3536) ≈ −9.03, minus 0.691 gives L ≈ −9.72 dB, so the expected
    // gain is 10^((−15 + 9.72) / 20) ≈ 0.54.
    const double l = 20 * std::log10(0.5 / std::sqrt(2.0)) - 0.691;
    EXPECT_NEAR(s.sonoridad_db, l, 0.02);
    EXPECT_NEAR(s.ganancia, std::pow(10.0, (-15 - l) / 20), 0.002);
    // Seno muy bajo: la ganancia deseada (+9 dB) la corta el techo de pico o el tope 2,8.
    std::vector<float> bajo(seno);
    for (float& x : bajo) x *= 0.01f;
    s = ganancia_normalizacion(bajo);
    // +9 dB is about 2.818, so the expected value works out to exactly 2.8f.
    EXPECT_EQ(s.ganancia, std::min(2.8f, static_cast<float>(std::pow(10.0, 9.0 / 20))));
    // Escala plena con rms alto: el techo de pico deja el pico en ≈ −1 dBFS.
    s = ganancia_normalizacion(seno);
    // Only a range is checked: together with the next line the gain must fall between 0.25 and
    // 0.8.
    EXPECT_NEAR(s.ganancia, 0.5, 0.3);
    EXPECT_GE(s.ganancia, 0.25f);
}

// Files whose first four bytes match a known signature are rejected and quarantined before any
// probing; each file is padded to 4,096 bytes with 0x55 so only the signature differs.
TEST(PrecargaRam, FirmasDtsYMonkeysSeRechazanAntesDelSondeo) {
    CarpetaTemporal dir;
    struct Caso {
        const char* nombre;
        std::vector<std::uint8_t> cabecera;
        std::string error;
    };
    const std::vector<Caso> casos = {
        {"dts16.wav", {0x7F, 0xFE, 0x80, 0x01},
         "Flujo DTS encapsulado en WAV detectado. Bloqueado por el discriminador acústico para proteger el DAC."},
        {"dts14.dts", {0x1F, 0xFF, 0xE8, 0x00},
         "Flujo DTS encapsulado en WAV detectado. Bloqueado por el discriminador acústico para proteger el DAC."},
        {"mono.ape", {'M', 'A', 'C', ' '},
         "Formato Monkey's Audio (APE) no soportado de forma nativa por el decodificador PCM. Bloqueado por "
         "seguridad auditiva."},
    };
    for (const auto& c : casos) {
        std::string ruta = dir / c.nombre;
        auto b = c.cabecera;
        b.resize(4096, 0x55);
        escribir_bytes(ruta, b);
        auto r = precargar_en_ram(ruta, 0.0, 0.0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
        EXPECT_TRUE(ruta_en_cuarentena(ruta));
    }
    // Sólo se miran los cuatro primeros bytes: un WAV ("RIFF") con DTS dentro pasa.
    if (hay_ffmpeg()) {
        std::string wav_dts = dir / "dts_en_wav.wav";
        ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=duration=3", "-ac", "2", "-c:a", "dca", "-strict", "-2",
                                     wav_dts}));
        auto r = precargar_en_ram(wav_dts, 0.0, 0.0);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_TRUE(r->muestras->esperar_completa(PLAZO));
    }
        // Menos de cuatro bytes: no hay firma que mirar; el sondeo decide.
    std::string corto = dir / "corto.wav";
    // Three bytes only; rfind with position 0 returning 0 checks that the error begins with the
    // unsupported-format prefix.
    escribir_bytes(corto, {0x7F, 0xFE, 0x80});
    auto r = precargar_en_ram(corto, 0.0, 0.0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Formato de archivo no soportado para RAM: ", 0), 0u) << r.error();
}

// Open failures carry the system's message after a fixed prefix and, unlike format failures, leave
// the path out of quarantine.
TEST(PrecargaRam, ErroresDeAperturaSondeoYPista) {
    CarpetaTemporal dir;
    auto no = precargar_en_ram(dir / "no_existe.flac", 0.0, 0.0);
    ASSERT_FALSE(no.ok());
    EXPECT_EQ(no.error(), "No se pudo abrir el archivo para precarga RAM: No existe el archivo o el directorio");
    EXPECT_FALSE(ruta_en_cuarentena((dir / "no_existe.flac").string()));

    auto carpeta = precargar_en_ram(dir.ruta().string(), 0.0, 0.0);
    ASSERT_FALSE(carpeta.ok());
    EXPECT_EQ(carpeta.error(), "No se pudo abrir el archivo para precarga RAM: Es un directorio");

    // Una tubería con nombre no deja colgada la carga.
    std::string tuberia = dir / "tuberia.flac";
    // mkfifo must succeed for the check to mean anything; the loader must then report the path as
    // not a regular file.
    ASSERT_EQ(::mkfifo(tuberia.c_str(), 0600), 0);
    auto fifo = precargar_en_ram(tuberia, 0.0, 0.0);
    ASSERT_FALSE(fifo.ok());
    EXPECT_EQ(fifo.error(), "No se pudo abrir el archivo para precarga RAM: No es un archivo regular");

    std::string basura = dir / "basura.wav";
    // 5,000 bytes of 'x' carry no known signature, so the probe rejects them, and this time the
    // path is quarantined, unlike the missing file above.
    escribir_bytes(basura, std::vector<std::uint8_t>(5000, 'x'));
    auto b = precargar_en_ram(basura, 0.0, 0.0);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().rfind("Formato de archivo no soportado para RAM: ", 0), 0u) << b.error();
    EXPECT_TRUE(ruta_en_cuarentena(basura));
    auto otra = precargar_en_ram(basura, 0.0, 0.0);
    EXPECT_EQ(otra.error(), TEXTO_CUARENTENA);

    if (!hay_ffmpeg()) return;
    std::string imagen = dir / "imagen.png";
    // A single-frame PNG opens and probes fine but holds no audio stream; that error does not
    // quarantine the path.
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", imagen}));
    auto img = precargar_en_ram(imagen, 0.0, 0.0);
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error(), "No se halló pista de audio");
    EXPECT_FALSE(ruta_en_cuarentena(imagen));
}

// Quarantine keeps 64 distinct paths; adding a path already present takes no slot, and a 65th
// entry leaves exactly 63 of the first 64.
TEST(PrecargaRam, CuarentenaEsUnAnilloDeSesentaYCuatro) {
    EXPECT_EQ(hash_ruta(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(hash_ruta("a"), 0xaf63dc4c8601ec8cull);
    const std::string base = "/cuarentena/anillo/";
    recordar_ruta_bloqueada(base + "0");
    recordar_ruta_bloqueada(base + "0");  // repetida: no gasta ranura
    for (int i = 1; i < 64; ++i) recordar_ruta_bloqueada(base + std::to_string(i));
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(ruta_en_cuarentena(base + std::to_string(i))) << i;
    // Con el anillo lleno, cada entrada nueva pisa la más antigua.
    recordar_ruta_bloqueada(base + "64");
    EXPECT_TRUE(ruta_en_cuarentena(base + "64"));
    // Counting instead of naming the evicted entry keeps the check valid whichever slot gets
    // reused.
    int presentes = 0;
    for (int i = 0; i < 64; ++i) presentes += ruta_en_cuarentena(base + std::to_string(i));
    EXPECT_EQ(presentes, 63);
}

// The codec decides first: FLAC and 24-bit PCM are lossless even with an mp3 extension, AAC and
// Opus are lossy under any extension, and for ADPCM the extension decides, aifc lossless and avi
// lossy.
TEST(PrecargaRam, ClasificacionDeFuentes) {
    using C = ff::CodecAudio;
    EXPECT_FALSE(fuente_con_perdida(C::Flac, "mp3"));
    EXPECT_FALSE(fuente_con_perdida(C::PcmEntero24, ""));
    EXPECT_TRUE(fuente_con_perdida(C::Aac, "m4a"));
    EXPECT_TRUE(fuente_con_perdida(C::Opus, "wav"));
    EXPECT_FALSE(fuente_con_perdida(C::PcmOtro, "WAV"));
    EXPECT_FALSE(fuente_con_perdida(C::Adpcm, "aifc"));
    EXPECT_TRUE(fuente_con_perdida(C::Adpcm, "avi"));
    EXPECT_TRUE(fuente_con_perdida(C::Mp1Mp2, ""));
    EXPECT_FALSE(fuente_con_perdida(C::MonkeysAudio, "wv"));
}

// ------------------------------------------------------------------ FLAC de prueba

TEST(PrecargaRam, FlacDePruebaExactosYDefectuososConErrorEnEspanol) {
    // Walks every .flac fixture: faulty-06 files must fail with a fixed message, the rest must
    // match their STREAMINFO rate, channels, bit depth and frame count, and mono or stereo ones
    // its MD5 too.
    int vistos = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(RIDAZER_FIXTURES) + "/flac")) {
        std::string nombre = e.path().filename().string();
        if (e.path().extension() != ".flac") continue;
        SCOPED_TRACE(nombre);
        InfoFlac info;
        if (nombre.rfind("faulty-06", 0) == 0) {
            auto r = precargar_en_ram(e.path().string(), 0.0, 0.0);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "Formato de archivo no soportado para RAM: datos no válidos en el flujo de audio");
            continue;
        }
        // El resto (faulty-10 sólo tiene mal su bloque de comentarios: el audio está intacto).
        ASSERT_TRUE(leer_streaminfo(e.path().string(), info));
        PistaEnRam p = cargar_completa(e.path().string());
        EXPECT_EQ(p.frecuencia_muestreo, info.tasa);
        EXPECT_EQ(p.canales, info.canales);
        EXPECT_EQ(p.bits_por_muestra, info.bits);
        EXPECT_FALSE(p.con_perdida);
        ASSERT_EQ(p.muestras_decodificadas(), 2 * info.cuadros);
        if (info.canales > 2) continue;  // mezclados a estéreo: sólo cuentan los cuadros
        auto v = todas(p);
        std::vector<float> propias;
        if (info.canales == 1) {
            // Mono is stored duplicated, so each pair must match, and one copy per frame is kept
            // to rebuild the original mono stream.
            for (std::size_t i = 0; i < v.size(); i += 2) {
                ASSERT_EQ(v[i], v[i + 1]);
                propias.push_back(v[i]);
            }
        } else {
            propias = v;
        }
        std::vector<std::uint8_t> bytes;
        // Converts the floats back to little-endian integers of the original bit depth; an MD5 of
        // those bytes equal to STREAMINFO's shows the decode lost nothing.
        ASSERT_TRUE(a_enteros_le(propias.data(), propias.size(), info.bits, bytes));
        EXPECT_EQ(ff::md5_hex(bytes.data(), bytes.size()), info.md5);
        ++vistos;
    }
    // At least six fixtures must reach the MD5 check, so an empty or misplaced fixture folder
    // fails instead of passing.
    EXPECT_GE(vistos, 6);
}

// ------------------------------------------------------------------ DIGICOM

// Una pista a mano con las muestras dadas (sin archivo).
PistaEnRam pista_con(const std::vector<float>& m, std::uint32_t tasa = 1000, bool completa = true) {
    // Builds a track without a file: the store is sized to the samples and filled in one anexar,
    // and with completa false it stays open so tests can keep appending.
    PistaEnRam p;
    p.frecuencia_muestreo = tasa;
    p.muestras = std::make_shared<MuestrasEnRam>(m.size());
    EXPECT_TRUE(p.muestras->anexar(m.data(), m.size()));
    if (completa) p.muestras->marcar_completa();
    return p;
}

// With 10,000 frames at 1 kHz, the fade-in covers frames 0–1,499 (0.5 at 750) and the fade-out the
// last 2,000 (0.5 at 8,999, 0 at 9,999); frames appended afterwards keep their value.
TEST(Digicom, FundidoSobreLoDecodificadoHastaAhora) {
    // 10 s a 1.000 Hz de unos; fundido de 1,5 s de entrada y 2 s de salida.
    std::vector<float> unos(2 * 10000, 1.0f);
    PistaEnRam p = pista_con(unos, 1000, false);
    aplicar_operacion_digicom(p, "fade");
    // Lo que llega después queda intacto.
    std::vector<float> mas(2 * 1000, 1.0f);
    ASSERT_TRUE(p.muestras->anexar(mas.data(), mas.size()));
    auto v = todas(p);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2 * 750], 0.5f);
    EXPECT_FLOAT_EQ(v[2 * 750 + 1], 0.5f);
    EXPECT_EQ(v[2 * 1500], 1.0f);
    EXPECT_EQ(v[2 * 9999], 0.0f);
    EXPECT_EQ(v[2 * 9999 + 1], 0.0f);
    EXPECT_FLOAT_EQ(v[2 * (9999 - 1000)], 0.5f);
    EXPECT_EQ(v[2 * 7000], 1.0f);
    for (std::size_t i = 2 * 10000; i < v.size(); ++i) ASSERT_EQ(v[i], 1.0f);
}

TEST(Digicom, FaseNormalizacionYContinua) {
    std::vector<float> m;
    for (int i = 0; i < 4000; ++i) {
        const float x = static_cast<float>(i);
        m.push_back(0.1f + 0.25f * std::sin(x * 0.01f));
        m.push_back(-0.2f + 0.25f * std::cos(x * 0.013f));
    }
    PistaEnRam p = pista_con(m);
    // Only the second sample of each frame changes sign here; applying the operation again
    // restores the exact values.
    invertir_fase(p, false, true);
    auto v = todas(p);
    EXPECT_EQ(v[0], m[0]);
    EXPECT_EQ(v[1], -m[1]);
    aplicar_operacion_digicom(p, "invertir_fase");
    EXPECT_EQ(todas(p), m);  // dos veces: exactamente lo de antes
    invertir_fase(p, true, true);
    EXPECT_EQ(todas(p)[0], -m[0]);
    invertir_fase(p, true, true);
    std::vector<float> cero{0.0f, 0.0f};
    PistaEnRam z = pista_con(cero);
    invertir_fase(z, true, false);
    // Inverting a zero must give −0, so the sign bit itself is flipped.
    EXPECT_TRUE(std::signbit(todas(z)[0]));

    // After dc_offset each channel averages to zero over its 4,000 frames, within 1e-6.
    aplicar_operacion_digicom(p, "dc_offset");
    v = todas(p);
    double si = 0, sd = 0;
    for (std::size_t i = 0; i < v.size(); i += 2) {
        si += v[i];
        sd += v[i + 1];
    }
    EXPECT_NEAR(si / 4000, 0.0, 1e-6);
    EXPECT_NEAR(sd / 4000, 0.0, 1e-6);

    // normalizar scales so the largest absolute sample becomes 1.
    aplicar_operacion_digicom(p, "normalizar");
    float pico = 0;
    for (float x : todas(p)) pico = std::max(pico, std::fabs(x));
    EXPECT_NEAR(pico, 1.0f, 1e-6);
    // Ya a escala plena (dentro de ±0,002) o casi en silencio: no cambia.
    auto antes = todas(p);
    normalizar_pista(p);
    EXPECT_EQ(todas(p), antes);
    // A peak of 0.00009 counts as near silence, so the sample stays exactly as it was.
    PistaEnRam casi = pista_con({0.00005f, -0.00009f});
    normalizar_pista(casi);
    EXPECT_EQ(todas(casi)[1], -0.00009f);

    // An unknown operation name leaves the samples untouched.
    aplicar_operacion_digicom(p, "otra_cosa");
    EXPECT_EQ(todas(p), antes);
    // A default-constructed track with nothing decoded; DC removal and fading on it must do
    // nothing and leave the count at zero.
    PistaEnRam vacia;
    quitar_dc_offset(vacia);
    aplicar_fundido(vacia, 1.0f, 1.0f);
    EXPECT_EQ(vacia.muestras_decodificadas(), 0u);
}

// With no declared duration, seconds are decoded floats / 2 / rate, 1,000 / 2 / 1,000 = 0.5; a
// declared duration wins, and a null track or zero rate gives 0.
TEST(PrecargaRam, SegundosEnRam) {
    EXPECT_EQ(segundos_en_ram(nullptr), 0.0);
    PistaEnRam p = pista_con(std::vector<float>(2 * 500, 0.0f), 1000, false);
    EXPECT_DOUBLE_EQ(segundos_en_ram(&p), 0.5);
    p.duracion_segundos = 42.0;
    EXPECT_DOUBLE_EQ(segundos_en_ram(&p), 42.0);
    p.duracion_segundos = 0.0;
    p.frecuencia_muestreo = 0;
    EXPECT_EQ(segundos_en_ram(&p), 0.0);
}

// ------------------------------------------------------------------ concurrencia

// Un escritor añade un patrón conocido en tandas de tamaño variable (cruzando
// trozos y haciendo crecer el índice) mientras un lector copia ventanas: nunca
// ve una muestra sin publicar ni un valor distinto del escrito.
TEST(MuestrasEnRam, LectorConcurrenteNuncaVeMuestrasSinPublicar) {
    // 12 million floats, enough to grow the index; values repeat only every 1,000,003 positions,
    // so a copy from the wrong place shows a mismatch.
    constexpr std::uint64_t TOTAL = 12'000'000;
    auto m = std::make_shared<MuestrasEnRam>(0);
    auto valor = [](std::uint64_t i) { return static_cast<float>(i % 1'000'003); };
    std::atomic<bool> fin{false};
    std::atomic<std::uint64_t> ventanas{0}, fallos{0}, parciales{0};
    std::thread lector([&] {
        std::mt19937_64 gen(11);
        std::vector<float> v(2048);
        while (!fin.load()) {
            const std::uint64_t antes = m->decodificadas();
            // Start points reach up to 4,096 past what was published, so reads at and beyond the
            // edge are covered too.
            const std::uint64_t desde = gen() % (antes + 4096);
            const std::size_t n = m->copiar(desde, v.data(), v.size());
            const std::uint64_t despues = m->decodificadas();
            // A copy must never reach past what is published after it returns, and must fill the
            // whole window whenever that much was published before the call.
            if (n > 0 && desde + n > despues) ++fallos;
            if (desde < antes && n < std::min<std::uint64_t>(v.size(), antes - desde)) ++fallos;
            for (std::size_t k = 0; k < n; ++k)
                if (v[k] != valor(desde + k)) {
                    ++fallos;
                    break;
                }
            // Counts windows taken while writing was still going on, showing the race was really
            // exercised.
            if (!m->completa()) ++parciales;
            ++ventanas;
        }
    });
    std::mt19937 gen(5);
    std::vector<float> tanda;
    std::uint64_t escritas = 0;
    while (escritas < TOTAL) {
        // Batches of 2 to 80,000 floats, always even so frames stay whole, trimmed at the end to
        // land exactly on TOTAL.
        std::size_t n = 2 * (1 + gen() % 40000);
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, TOTAL - escritas));
        tanda.resize(n);
        for (std::size_t k = 0; k < n; ++k) tanda[k] = valor(escritas + k);
        ASSERT_TRUE(m->anexar(tanda.data(), n));
        escritas += n;
    }
    m->marcar_completa();
    while (ventanas.load() < 1000) std::this_thread::yield();
    fin = true;
    lector.join();
    EXPECT_EQ(fallos.load(), 0u);
    EXPECT_EQ(m->decodificadas(), TOTAL);
    EXPECT_GT(parciales.load(), 0u);
    // Lo primero publicado sigue donde estaba tras crecer el índice.
    for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{262143}, std::uint64_t{262144}, TOTAL - 1})
        EXPECT_EQ(m->en(i), valor(i));
}

// Con su límite alcanzado, el almacén deja de crecer: lo que cupo queda publicado.
TEST(MuestrasEnRam, LimiteDeMuestras) {
    // A limit of 1,001 is held as 1,000; an append that does not fit stores what fits and returns
    // false, and later appends add nothing.
    MuestrasEnRam m(0, 1001);
    EXPECT_EQ(m.limite(), 1000u);
    std::vector<float> v(1500, 0.5f);
    EXPECT_FALSE(m.anexar(v.data(), v.size()));
    EXPECT_EQ(m.decodificadas(), 1000u);
    EXPECT_FALSE(m.anexar(v.data(), 2));
    EXPECT_EQ(m.decodificadas(), 1000u);
    // The per-track limit is at least 2^28 floats.
    EXPECT_GE(limite_muestras_por_pista(), std::uint64_t{1} << 28);
}

// Una pista real: un lector en otro hilo copia ventanas mientras
// "digestor-flac-bg" decodifica; todo lo copiado coincide con la pista final.
TEST(PrecargaRam, LectorCopiaVentanasMientrasSeDecodifica) {
    if (!hay_ffmpeg()) GTEST_SKIP();
    CarpetaTemporal dir;
    std::string ruta = dir / "larga.flac";
    ASSERT_TRUE(ejecutar_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=331:sample_rate=44100:duration=120", "-af",
                                 "pan=stereo|c0=c0|c1=-0.5*c0", "-c:a", "flac", ruta}));
    auto r = precargar_en_ram(ruta, 0.0, 0.0);
    ASSERT_TRUE(r.ok()) << r.error();
    // Copying the track copies the shared_ptr to its sample store, so the thread below sees the
    // background decoder's progress.
    PistaEnRam pista = *r;
    struct Vista {
        std::uint64_t desde;
        std::size_t n;
        double suma;
    };
    std::vector<Vista> vistas;
    std::uint64_t fallos = 0, durante = 0;
    std::thread motor([&] {
        std::vector<float> ventana(2048);
        std::uint64_t posicion = 0;
        for (;;) {
            // Completeness is read before the count and the copy, so once it is true hay already
            // holds the final size and the loop can stop there.
            const bool completa = pista.completa();
            const std::uint64_t hay = pista.muestras_decodificadas();
            const std::size_t n = pista.copiar_muestras(posicion, ventana.data(), ventana.size());
            // A copy may not reach past the count read after it.
            if (posicion + n > pista.muestras_decodificadas()) ++fallos;
            double s = 0;
            // A position-weighted sum records each window's content cheaply so it can be compared
            // later with the same range of the finished track.
            for (std::size_t k = 0; k < n; ++k) s += ventana[k] * double(k + 1);
            if (n > 0) {
                vistas.push_back({posicion, n, s});
                if (!completa) ++durante;
            }
            if (completa && posicion >= hay) break;
            if (n == 0) std::this_thread::yield();
            // Como un deck que avanza más deprisa que el tiempo real y, mientras
            // se decodifica, a veces salta atrás.
            posicion = (!completa && vistas.size() % 97 == 0) ? hay / 3 : posicion + n;
        }
    });
    motor.join();
    ASSERT_TRUE(pista.completa());
    EXPECT_EQ(fallos, 0u);
    auto finales = todas(pista);
    ASSERT_EQ(finales.size(), 2u * 44100 * 120);
    for (const auto& v : vistas) {
        double s = 0;
        for (std::size_t k = 0; k < v.n; ++k) s += finales[v.desde + k] * double(k + 1);
        // Exact equality holds because the same floats are summed in the same order.
        ASSERT_EQ(s, v.suma) << v.desde;
    }
    // Sólo informativo: en una máquina muy cargada la decodificación puede acabar antes.
    std::printf("ventanas copiadas: %zu, durante la decodificación: %llu\n", vistas.size(),
                static_cast<unsigned long long>(durante));
}

// The motor data mirrors the track fields; with no declared duration it is 6,000 floats / 2 /
// 1,000 Hz = 3 s, and the samples view shares the store, so marking the track complete shows
// through.
TEST(PrecargaRam, DatosYMuestrasParaLosDecks) {
    std::vector<float> m(2 * 3000);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = float(i);
    PistaEnRam p = pista_con(m, 1000, false);
    p.ruta = "/musica/x.flac";
    p.offset_segundos = 1.25;
    p.con_perdida = true;
    p.ganancia = 0.5f;
    p.tamano_mb = 2.0f;
    p.sonoridad_db = -9.5f;
    DatosPistaMotor d = datos_motor_de_pista(p);
    EXPECT_EQ(d.ruta, "/musica/x.flac");
    EXPECT_EQ(d.tasa, 1000u);
    EXPECT_EQ(d.offset_segundos, 1.25);
    EXPECT_DOUBLE_EQ(d.duracion_segundos, 3.0);
    EXPECT_TRUE(d.lossy);
    EXPECT_EQ(d.ganancia_sonoridad, 0.5f);
    EXPECT_EQ(d.tamano_mb, 2.0);
    EXPECT_EQ(d.sonoridad_db, -9.5);
    ASSERT_TRUE(d.muestras);
    EXPECT_FALSE(d.muestras->completa());
    EXPECT_EQ(d.muestras->decodificadas(), 6000u);
    std::vector<float> v(2048);
    // From 5,000 only 1,000 of the 6,000 decoded floats remain, so a 2,048 window gets 1,000; from
    // 6,000 it gets none.
    EXPECT_EQ(d.muestras->copiar(5000, v), 1000u);
    EXPECT_EQ(v[0], 5000.0f);
    EXPECT_EQ(d.muestras->copiar(6000, v), 0u);
    p.muestras->marcar_completa();
    EXPECT_TRUE(d.muestras->completa());

    CarpetaTemporal dir;
    auto no = precargar_compartida(dir / "falta.wav", 0.0, 0.0);
    ASSERT_FALSE(no.ok());
    EXPECT_EQ(no.error(), "No se pudo abrir el archivo para precarga RAM: No existe el archivo o el directorio");
    std::string corta = dir / "corta.wav";
    // 800 mono frames at 8 kHz is 0.1 s, stored as 1,600 stereo floats and complete on return.
    escribir_wav_flotante(corta, 8000, 1, std::vector<float>(800, 0.25f));
    auto si = precargar_compartida(corta, 0.5, 0.0);
    ASSERT_TRUE(si.ok()) << si.error();
    EXPECT_TRUE((*si)->completa());
    EXPECT_EQ((*si)->muestras_decodificadas(), 1600u);
    EXPECT_EQ((*si)->offset_segundos, 0.5);
}

}  // namespace

// Por tramos pequeños (como lo hace el motor, un presupuesto por pasada, con
// tramos que cruzan el límite entre trozos) cada operación da exactamente lo
// mismo que de una pasada.
TEST(Digicom, PorTramosIgualQueDeUnaPasada) {
    // Running past one chunk makes the passes cross its boundary; each operation on a budget of
    // 77,777 must take more than three passes, equal the one-shot result and actually change the
    // samples.
    const std::size_t n = MuestrasEnRam::MUESTRAS_TROZO + 300000;  // más de un trozo
    std::vector<float> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = 0.05f + 0.4f * std::sin(float(i) * 0.0007f) * (i % 2 ? 1.0f : -0.7f);
    for (const char* op : {"fade", "dc_offset", "normalizar", "invertir_fase"}) {
        PistaEnRam entera = pista_con(m, 48000), tramos = pista_con(m, 48000);
        aplicar_operacion_digicom(entera, op);
        TrabajoDigicom t = TrabajoDigicom::por_nombre(tramos, op);
        int pasadas = 0;
        while (!t.avanzar(77777)) ++pasadas;
        EXPECT_GT(pasadas, 3) << op;
        EXPECT_EQ(todas(entera), todas(tramos)) << op;
        EXPECT_NE(todas(entera), m) << op;
    }
    PistaEnRam p = pista_con(m, 48000);
    // An unknown name gives a job that is already finished.
    EXPECT_TRUE(TrabajoDigicom::por_nombre(p, "otra_cosa").terminado());
}
