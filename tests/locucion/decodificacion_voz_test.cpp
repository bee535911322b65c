/*
 * Tests decodificar_voz, which turns WAV bytes into stereo floats at a target rate and prints a
 * line to standard output when the rates differ, and remuestrear_lineal, a linear resampler over
 * stereo frames. Test WAVs are built from sine samples with wav_pcm16. A target rate of 0 keeps
 * the source rate, and six-channel input is mixed down to two channels without exceeding full
 * scale.
 */
#include "locucion/decodificacion_voz.h"

#include <gtest/gtest.h>

#include "comun/consola.h"
#include "locucion/sonido_prueba.h"

namespace ridazer::locucion {
namespace {

using pruebas_locucion::seno;
using pruebas_locucion::wav_pcm16;

// Start of the resampling log line, used only to test whether any such line was printed.
constexpr std::string_view LINEA_REMUESTREO = "[Locución Hi-Fi] Remuestreando voz TTS de ";

// cuadros and origen describe the input; cuadros_esperados is the stereo frame count expected at
// destino, and remuestrea whether the log line must appear.
struct CasoLongitud {
    const char* nombre;
    std::size_t cuadros;
    std::uint32_t origen;
    std::uint16_t canales;
    std::uint32_t destino;
    std::size_t cuadros_esperados;
    bool remuestrea;
};

class LongitudDecodificada : public ::testing::TestWithParam<CasoLongitud> {};

// Cada archivo sale en estéreo con la longitud que pide su frecuencia; la línea
// de remuestreo aparece sólo cuando las frecuencias difieren.
TEST_P(LongitudDecodificada, EstereoConSuLongitud) {
    const CasoLongitud& c = GetParam();
    std::vector<float> entrada;
    // Each sine sample is repeated once per channel to build interleaved input.
    for (float m : seno(c.cuadros, 440.0, c.origen))
        for (std::uint16_t k = 0; k < c.canales; ++k) entrada.push_back(m);
    // Captures console output so the log line can be checked.
    comun::CapturaConsola consola;
    auto r = decodificar_voz(wav_pcm16(entrada, c.origen, c.canales), c.destino);
    ASSERT_TRUE(r.ok()) << r.error();
    // Output is stereo, so two floats per expected frame: 1000 frames at 22050 Hz become 2000 at
    // 44100 Hz, and 48000 at 48000 Hz become 44100 at 44100 Hz.
    EXPECT_EQ(r->size(), 2 * c.cuadros_esperados);
    EXPECT_EQ(consola.contiene(comun::Flujo::Salida, LINEA_REMUESTREO), c.remuestrea);
    if (c.remuestrea) {
        EXPECT_TRUE(consola.contiene(comun::Flujo::Salida,
                                     "🎙️ [Locución Hi-Fi] Remuestreando voz TTS de " + std::to_string(c.origen) +
                                         " Hz a " + std::to_string(c.destino) +
                                         " Hz (Pitch humano 1.0x restaurado)"));
    }
}

// A target of 0 keeps the source rate and frame count without logging; six channels at the same
// rate keep 4800 frames.
INSTANTIATE_TEST_SUITE_P(
    Tabla, LongitudDecodificada,
    ::testing::Values(CasoLongitud{"mono_22050_a_44100", 1000, 22050, 1, 44100, 2000, true},
                      CasoLongitud{"estereo_48000_a_44100", 48000, 48000, 2, 44100, 44100, true},
                      CasoLongitud{"misma_frecuencia", 4800, 48000, 2, 48000, 4800, false},
                      CasoLongitud{"destino_cero", 4800, 22050, 1, 0, 4800, false},
                      CasoLongitud{"seis_canales", 4800, 48000, 6, 48000, 4800, false}),
    [](const ::testing::TestParamInfo<CasoLongitud>& caso) { return std::string(caso.param.nombre); });

TEST(DecodificarVoz, MonoVaAAmbosCanalesYElUltimoCuadroSeSostiene) {
    const std::string wav = wav_pcm16(seno(1000, 700.0, 22050, 0.8), 22050, 1);
    // Target 0 gives the source-rate decode that the 44100 Hz result is compared against.
    auto original = decodificar_voz(wav, 0);
    auto doble = decodificar_voz(wav, 44100);
    ASSERT_TRUE(original.ok() && doble.ok());
    ASSERT_EQ(original->size(), 2000u);
    ASSERT_EQ(doble->size(), 4000u);
    for (std::size_t i = 0; i < original->size(); i += 2) ASSERT_EQ((*original)[i], (*original)[i + 1]);
    // Los cuadros pares caen sobre los de la entrada; el último repite el último.
    EXPECT_EQ((*doble)[2 * 10], (*original)[2 * 5]);
    // Output frame 1999 maps to position 999.5, past the last input frame, so it holds input frame
    // 999.
    EXPECT_EQ((*doble)[3998], (*original)[1998]);
    EXPECT_EQ((*doble)[3999], (*original)[1999]);
}

TEST(DecodificarVoz, SeisCanalesSeMezclanAEstereoSinSaturar) {
    std::vector<float> entrada;
    for (float m : seno(2000, 300.0, 48000, 0.9))
        for (int k = 0; k < 6; ++k) entrada.push_back(m);
    auto r = decodificar_voz(wav_pcm16(entrada, 48000, 6), 48000);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 4000u);
    float pico = 0.0f;
    for (float m : *r) pico = std::max(pico, std::fabs(m));
    EXPECT_GT(pico, 0.3f);
    EXPECT_LE(pico, 1.0f);
}

TEST(DecodificarVoz, Errores) {
    // 600 bytes of x and an empty string are not recognised and fail with the same message prefix.
    auto basura = decodificar_voz(std::string(600, 'x'), 48000);
    ASSERT_FALSE(basura.ok());
    EXPECT_EQ(basura.error().rfind("Formato de voz no reconocido: ", 0), 0u) << basura.error();
    auto vacio = decodificar_voz(std::string(), 48000);
    ASSERT_FALSE(vacio.ok());
    EXPECT_EQ(vacio.error().rfind("Formato de voz no reconocido: ", 0), 0u) << vacio.error();
    // Una cabecera WAV sin datos: no hay muestras.
    auto sin_muestras = decodificar_voz(wav_pcm16({}, 22050, 1), 48000);
    ASSERT_FALSE(sin_muestras.ok());
    EXPECT_EQ(sin_muestras.error(), "El decodificador no generó muestras de audio");
}

TEST(RemuestrearLineal, InterpolaYRedondeaLasMitadesLejosDelCero) {
    // 3 cuadros de 2 a 3 Hz: N = round(4,5) = 5.
    const std::vector<float> e{0.0f, 0.0f, 1.0f, -1.0f, 2.0f, -2.0f};
    // Left input 0, 1, 2 is read at positions 0, 2/3, 4/3, 2 and 8/3; the last lies past the end
    // and holds 2, and the right channel mirrors with negatives.
    auto r = remuestrear_lineal(e, 2, 3);
    ASSERT_EQ(r.size(), 10u);
    const float esperado_l[] = {0.0f, 2.0f / 3.0f, 4.0f / 3.0f, 2.0f, 2.0f};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(r[2 * i], esperado_l[i], 1e-6f) << i;
        EXPECT_NEAR(r[2 * i + 1], -esperado_l[i], 1e-6f) << i;
    }
    // Empty input gives empty output whatever the rates.
    EXPECT_TRUE(remuestrear_lineal({}, 22050, 48000).empty());
}

}  // namespace
}  // namespace ridazer::locucion
