/*
 * Unit tests for the shared helpers: console lines by stream, thread naming and crash reporting,
 * the Resultado value-or-error type, the bounded Canal under several threads, wall-clock
 * milliseconds, JSON and page-literal formatting, and Unicode trimming and UTF-8 decoding.
 * CapturaConsola collects what progreso, aviso and failing threads print, so tests can check both
 * the text and whether it went to standard output or standard error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "comun/canales.h"
#include "comun/consola.h"
#include "comun/hilos.h"
#include "comun/numeros_json.h"
#include "comun/reloj.h"
#include "comun/resultado.h"
#include "comun/texto_utf8.h"

using namespace ridazer::comun;

TEST(Consola, LineasConEmojiEtiquetaYFlujo) {
    CapturaConsola captura;
    progreso("🎧", "Motor", "Listo");
    aviso("⚠️", "Silicio", "Aviso: algo");
    auto lineas = captura.lineas();
    ASSERT_EQ(lineas.size(), 2u);
    EXPECT_EQ(lineas[0].texto, "🎧 [Motor] Listo");
    EXPECT_EQ(lineas[0].flujo, Flujo::Salida);
    EXPECT_EQ(lineas[1].texto, "⚠️ [Silicio] Aviso: algo");
    EXPECT_EQ(lineas[1].flujo, Flujo::Error);
    EXPECT_TRUE(captura.contiene(Flujo::Error, "algo"));
    EXPECT_FALSE(captura.contiene(Flujo::Salida, "algo"));
}

// Linux keeps thread names to 15 bytes plus the terminator, so nombre_para_nucleo cuts to that
// length without splitting a UTF-8 character. Nine 'ñ' take 18 bytes, and the cut backs off to 7
// of them, which is 14 bytes.
TEST(Hilos, NombreCompletoYCorteDelNucleo) {
    struct Caso { const char* nombre; const char* nucleo; };
    const Caso casos[] = {
        {"corto", "corto"},
        {"la-ridazer-pcore-audio", "la-ridazer-pcor"},
        {"estomago-precarga-worker", "estomago-precarg"},  // 15 bytes exactos
        {"ñññññññññ", "ñññññññ"},                            // no parte un carácter de 2 bytes
    };
    for (const auto& c : casos) {
        auto n = nombre_para_nucleo(c.nombre);
        EXPECT_LE(n.size(), 15u) << c.nombre;
        EXPECT_EQ(n, std::string(c.nucleo).substr(0, 15)) << c.nombre;
    }
    std::string visto;
    char nucleo[32] = {};
    // Inside the thread the full name stays readable through nombre_hilo_actual, while the kernel
    // only holds the 15-byte cut read back by pthread_getname_np.
    auto h = lanzar_hilo("la-ridazer-pcore-audio", [&] {
        visto = nombre_hilo_actual();
        pthread_getname_np(pthread_self(), nucleo, sizeof nucleo);
    });
    h.join();
    EXPECT_EQ(visto, "la-ridazer-pcore-audio");
    EXPECT_STREQ(nucleo, "la-ridazer-pcor");
}

TEST(Hilos, UnFalloTerminaSoloEseHiloYSeImprime) {
    CapturaConsola captura;
    // An exception escaping a std::thread body would normally terminate the process. Here
    // lanzar_hilo is expected to catch it and print the thread name and the message, and join
    // still returns.
    auto h = lanzar_hilo("hilo-que-falla", [] { throw std::runtime_error("roto"); });
    h.join();
    EXPECT_TRUE(captura.contiene(Flujo::Error, "hilo-que-falla"));
    EXPECT_TRUE(captura.contiene(Flujo::Error, "roto"));
}

// Resultado converts implicitly from a value or from Fallo, and valor_o returns its fallback only
// on failure. A default-constructed ResultadoVacio counts as success.
TEST(Resultado, ValorOFalloConTexto) {
    Resultado<int> bien = 5;
    Resultado<int> mal = Fallo("Fallo al abrir: no existe");
    EXPECT_TRUE(bien.ok());
    EXPECT_EQ(*bien, 5);
    EXPECT_FALSE(mal.ok());
    EXPECT_EQ(mal.error(), "Fallo al abrir: no existe");
    EXPECT_EQ(mal.valor_o(7), 7);
    ResultadoVacio v;
    EXPECT_TRUE(v.ok());
    ResultadoVacio f = Fallo("x");
    EXPECT_EQ(f.error(), "x");
}

// With capacity 2 the third intentar_enviar fails at once, while enviar blocks until a receive
// frees a slot. The 30 ms sleep lets the sender reach that block, so enviado still false shows it
// is waiting.
TEST(Canales, AcotadoBloqueaYCerrarDespierta) {
    auto canal = std::make_shared<Canal<int>>(2);
    EXPECT_TRUE(canal->intentar_enviar(1));
    EXPECT_TRUE(canal->intentar_enviar(2));
    EXPECT_FALSE(canal->intentar_enviar(3));
    std::atomic<bool> enviado{false};
    std::thread emisor([&] { canal->enviar(3); enviado = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(enviado.load());
    EXPECT_EQ(canal->recibir(), 1);
    emisor.join();
    EXPECT_EQ(canal->recibir(), 2);
    EXPECT_EQ(canal->recibir(), 3);
    EXPECT_EQ(canal->intentar_recibir(), std::nullopt);
    EXPECT_EQ(canal->recibir_durante(std::chrono::milliseconds(5)), std::nullopt);
    // recibir on an empty channel waits until cerrar wakes it with nullopt. After closing, enviar
    // reports false.
    std::thread receptor([&] { EXPECT_EQ(canal->recibir(), std::nullopt); });
    canal->cerrar();
    receptor.join();
    EXPECT_FALSE(canal->enviar(4));
}

// Four senders push disjoint ranges covering 0 to 19999 while three receivers drain concurrently.
// The multiset size catches losses, and the size of the set built from it catches duplicates.
TEST(Canales, MuchosEmisoresYReceptoresNoPierdenNiDuplican) {
    Canal<int> canal;
    constexpr int kPorEmisor = 5000;
    std::vector<std::thread> hilos;
    for (int e = 0; e < 4; ++e)
        hilos.emplace_back([&, e] { for (int i = 0; i < kPorEmisor; ++i) canal.enviar(e * kPorEmisor + i); });
    std::mutex m;
    std::multiset<int> vistos;
    std::vector<std::thread> receptores;
    for (int r = 0; r < 3; ++r)
        receptores.emplace_back([&] {
            while (auto v = canal.recibir()) { std::lock_guard<std::mutex> g(m); vistos.insert(*v); }
        });
    for (auto& h : hilos) h.join();
    while (canal.pendientes() > 0) std::this_thread::yield();
    canal.cerrar();
    for (auto& h : receptores) h.join();
    ASSERT_EQ(vistos.size(), 4u * kPorEmisor);
    EXPECT_EQ(std::set<int>(vistos.begin(), vistos.end()).size(), 4u * kPorEmisor);
}

TEST(Reloj, MilisegundosDeParedCrecen) {
    auto a = ms_desde_epoca();
    EXPECT_GT(a, 1'700'000'000'000ull);
    EXPECT_LE(a, ms_desde_epoca());
}

// 0.1f comes out as "0.1", not its longer exact float expansion, so the output is the shortest
// form. Whole values keep ".0". NaN and infinity become null in JSON but 0 in the other format.
TEST(NumerosJson, FormaCortaYNoFinitos) {
    struct Caso { float v; const char* json; const char* guion; };
    const Caso casos[] = {
        {0.5f, "0.5", "0.5"}, {1.0f, "1.0", "1.0"}, {0.1f, "0.1", "0.1"},
        {-3.0f, "-3.0", "-3.0"}, {1e20f, "1e+20", "1e+20"},
        {std::numeric_limits<float>::quiet_NaN(), "null", "0"},
        {std::numeric_limits<float>::infinity(), "null", "0"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(json_flotante(c.v), c.json);
        EXPECT_EQ(guion_flotante(c.v), c.guion);
    }
    EXPECT_EQ(json_doble(0.1), "0.1");
}

TEST(NumerosJson, LiteralSeguroParaLaPagina) {
    EXPECT_EQ(literal_texto_pagina("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(literal_texto_pagina("</script>"), "\"\\u003c/script>\"");
    EXPECT_EQ(literal_texto_pagina("x\xE2\x80\xA8y\xE2\x80\xA9"), "\"x\\u2028y\\u2029\"");
    EXPECT_EQ(literal_texto_pagina(std::string("\x01\n", 2)), "\"\\u0001\\n\"");
    EXPECT_EQ(literal_texto_pagina("canción"), "\"canción\"");
}

// Trimming uses the Unicode White_Space set, not just ASCII, and stops at the first malformed
// byte, so invalid sequences count as content.
TEST(TextoUtf8, RecorteDeEspaciosUnicode) {
    struct Caso {
        std::string_view texto, recortado, recortado_inicio;
    };
    const Caso casos[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"\u2028 á \u3000", "á", "á \u3000"},
        {"\u0085x\u00A0", "x", "x\u00A0"},
        {"\u200b x", "\u200b x", "\u200b x"},  // el espacio de ancho cero no es White_Space
        {"\u1680\u2000\u200A\u202F\u205Fy", "y", "y"},
        // Un byte inválido detiene el recorte: C0 A0 sería un espacio mal codificado.
        {"\xC0\xA0" "a\xC0\xA0", "\xC0\xA0" "a\xC0\xA0", "\xC0\xA0" "a\xC0\xA0"},
        {"a \xE2\x80", "a \xE2\x80", "a \xE2\x80"},  // espacio cortado al final
        {"\xA0 a", "\xA0 a", "\xA0 a"},  // continuación suelta
        {"\u00A0", "", ""},                  // sólo un espacio duro: en blanco
        {"\u3000\u2029\v", "", ""},
        {"\xC2", "\xC2", "\xC2"},  // un byte inválido es texto
    };
    for (const auto& c : casos) {
        EXPECT_EQ(recortar_espacios_unicode(c.texto), c.recortado) << c.texto;
        EXPECT_EQ(recortar_espacios_unicode_inicio(c.texto), c.recortado_inicio) << c.texto;
        // En blanco es lo que el recorte deja vacío.
        EXPECT_EQ(en_blanco(c.texto), c.recortado.empty()) << c.texto;
    }
    char32_t caracter = 0;
    // decodificar_utf8 writes the code point found at the given offset and returns its byte
    // length; offset 1 lands on ñ, which is 2 bytes. A surrogate encoding, or an offset at the end
    // of the text, returns 0.
    EXPECT_EQ(decodificar_utf8("a\u00F1\u20AC\U0001F3B5", 1, caracter), 2u);
    EXPECT_EQ(caracter, U'\u00F1');
    EXPECT_EQ(decodificar_utf8("\u20AC", 0, caracter), 3u);
    EXPECT_EQ(caracter, U'\u20AC');
    EXPECT_EQ(decodificar_utf8("\U0001F3B5", 0, caracter), 4u);
    EXPECT_EQ(caracter, U'\U0001F3B5');
    EXPECT_EQ(decodificar_utf8("\xED\xA0\x80", 0, caracter), 0u);  // sustituto
    EXPECT_EQ(decodificar_utf8("ab", 2, caracter), 0u);
}
