// La preparación de acordes de una pista precargada contra una base temporal y
// un servidor de mentira del bucle local: qué entradas se eligen, cuándo se
// pregunta fuera, qué se guarda y qué se escribe junto al audio, que lo guardado
// en la base (por la página o durante la sesión) manda sobre la lista en
// memoria, y que ningún cerrojo queda tomado mientras una respuesta tarda.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/gestor_prueba.h"
#include "apoyo/servidor_stub_http.h"
#include "biblioteca/util_escaneo_prueba.h"
#include "enriquecedor/precarga_acordes.h"
#include "musica/letras/traduccion.h"
#include "musica/guia_armonica.h"

namespace ridazer::enriquecedor {
namespace {

namespace fs = std::filesystem;
using pruebas::RespuestaStub;
using pruebas::ServidorStubHttp;

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

biblioteca::PistaBiblioteca pista(std::int64_t id) {
    biblioteca::PistaBiblioteca p;
    p.id = id;
    p.ruta_archivo = "/m/" + std::to_string(id) + ".flac";
    return p;
}

TEST(PrecargaAcordes, EntradasElegidas) {
    const std::vector<biblioteca::PistaBiblioteca> tres = {pista(10), pista(11), pista(12)};
    auto ids = [](const std::vector<EntradaPrecargaAcordes>& es) {
        std::vector<std::int64_t> r;
        for (const auto& e : es) r.push_back(e.id);
        return r;
    };
    struct Caso {
        std::vector<biblioteca::PistaBiblioteca> lista;
        std::int64_t pista_id;
        std::uint64_t indice;
        std::vector<std::int64_t> esperado;
    } casos[] = {
        {tres, 12, 2, {12, 10}},       // la siguiente de la última es la primera
        {tres, 10, 1, {10, 12}},       // la segunda sigue al índice, no a la hallada
        {{pista(7)}, 7, 0, {7}},       // una sola pista: no se toma dos veces
        {tres, 0, 9, {11}},            // ni id ni índice dentro: sin primera entrada (la siguiente de 9 % 3)
        {tres, 5, 9, {5, 11}},         // entrada desnuda con su id
        {tres, 5, 1, {11, 12}},        // índice dentro: la pista de esa posición
        {{}, 5, 0, {5}},
        {{}, 0, 0, {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ids(entradas_precarga(c.lista, "/x/5.flac", c.pista_id, c.indice)), c.esperado)
            << c.pista_id << " " << c.indice;
    const auto desnuda = entradas_precarga({}, "/x/5.flac", 5, 0).front();
    EXPECT_EQ(desnuda.ruta, "/x/5.flac");
    EXPECT_TRUE(desnuda.artista.empty() && desnuda.titulo.empty() && !desnuda.letra_original);
}

struct Banco {
    pruebas::CarpetaTemporal dir;
    ServidorStubHttp stub;
    std::shared_ptr<biblioteca::GestorCompartido> gestor;
    DireccionesWeb d;
    fs::path audio;

    Banco() {
        gestor = pruebas::gestor_en_carpeta(dir.ruta()).valor();
        audio = dir.ruta() / "Musica" / "song.flac";
        {
            auto g = gestor->bloquear();
            auto bd = g->base_datos->bloquear();
            EXPECT_TRUE(pruebas::insertar_pistas_prueba(*bd, {{1, "Tema", audio.string()}}).ok());
        }
        d.lrclib = d.traductor = d.letras_texto = stub.base();
        stub.responder(404, "");
    }
    void sql(const std::string& s) {
        auto g = gestor->bloquear();
        ASSERT_TRUE(g->base_datos->bloquear()->conexion.ejecutar(s).ok()) << s;
    }
    std::string valor(const std::string& consulta) {
        auto g = gestor->bloquear();
        auto bd = g->base_datos->bloquear();
        auto s = bd->conexion.preparar(consulta).valor();
        if (!s.paso().valor()) return "<ninguna>";
        return s.tipo(0) == lib::sqlite::TipoColumna::Nulo ? "<null>" : s.texto(0);
    }
    EntradaPrecargaAcordes entrada(std::string artista = "Ana") {
        return {audio.string(), std::move(artista), "Tema", std::nullopt, std::nullopt, 1, false};
    }
};

TEST(PrecargaAcordes, LetraGuardadaConTraduccionBuenaNoPreguntaFueraPeroAnaliza) {
    Banco b;
    if (!pruebas_escaneo::hay_ffmpeg()) GTEST_SKIP() << "sin ffmpeg";
    ASSERT_TRUE(pruebas_escaneo::generar_audio(b.audio, {{"-c:a", "flac"}, {}, 3.0, 44100, 2, "", {}}));
    b.sql("UPDATE pistas SET letra_original = 'Hello my friend\nWhere are you going', "
          "letra_espanol = 'Hola mi amigo\nAdónde vas' WHERE id = 1");
    preparar_entrada_acordes(*b.gestor, b.entrada(), b.d);
    EXPECT_TRUE(b.stub.peticiones().empty());
    EXPECT_EQ(b.valor("SELECT COUNT(*) FROM analisis_musical WHERE pista_id = 1 AND acordes_json IS NOT NULL"), "1");
    EXPECT_FALSE(fs::exists(b.dir.ruta() / "Musica" / "song.lrc"));
}

constexpr std::string_view LETRA_INGLESA = "Hello my friend\nWhere are you going\nNever let me down\nAll the night long";
constexpr std::string_view TRADUCIDA = R"([[["Hola amigo\nAdónde vas\nNunca me falles\nToda la noche","x",null]]])";

TEST(PrecargaAcordes, TraduccionNuevaSoloSiEsAceptableYNuncaSobreUnaGuardada) {
    Banco b;
    b.sql("UPDATE pistas SET letra_original = '" + std::string(LETRA_INGLESA) + "' WHERE id = 1");
    preparar_entrada_acordes(*b.gestor, b.entrada(), b.d);  // el traductor falla: vuelve lo mismo
    EXPECT_EQ(b.valor("SELECT coalesce(letra_espanol, '<null>') FROM pistas"), "<null>");
    b.stub.responder(200, std::string(TRADUCIDA));
    preparar_entrada_acordes(*b.gestor, b.entrada(), b.d);
    EXPECT_EQ(b.valor("SELECT letra_espanol FROM pistas"), "Hola amigo\nAdónde vas\nNunca me falles\nToda la noche");
    EXPECT_FALSE(fs::exists(b.dir.ruta() / "Musica" / "song.lrc"));
    // Con una traducción ya guardada no se vuelve a traducir.
    const std::size_t pedidas = b.stub.peticiones().size();
    b.stub.responder(200, R"([[["Otra cosa\nOtra más\nY otra\nLa última","x",null]]])");
    preparar_entrada_acordes(*b.gestor, b.entrada(), b.d);
    EXPECT_EQ(b.stub.peticiones().size(), pedidas);
    EXPECT_EQ(b.valor("SELECT letra_espanol FROM pistas"), "Hola amigo\nAdónde vas\nNunca me falles\nToda la noche");
}

// Lo que la página guarda ("guardar_traduccion_letra") antes de la precarga, o
// mientras ésta espera al traductor, sobrevive aunque la lista en memoria no lo
// sepa y aunque la prueba de aceptación no lo diera por bueno (casi todo igual).
TEST(PrecargaAcordes, LaTraduccionGuardadaDesdeLaPaginaSobrevive) {
    const std::string letra = std::string(LETRA_INGLESA) + "\nSing it again";
    const std::string propia = std::string(LETRA_INGLESA) + "\nCántalo otra vez";
    const std::string traducida = R"([[["Hola amigo\nAdónde vas\nNunca me falles\nToda la noche\nOtra vez","x",null]]])";
    ASSERT_FALSE(musica::traduccion_aceptable(letra, propia));
    for (const bool durante : {false, true}) {
        Banco b;
        auto base = b.gestor->bloquear()->base_datos;
        b.sql("UPDATE pistas SET letra_original = '" + letra + "' WHERE id = 1");
        if (durante) {
            b.stub.responder_con([&](const std::string&) {
                musica::hilo_persistir_letra(*base, 1, propia);
                return RespuestaStub{200, traducida, ""};
            });
        } else {
            musica::hilo_persistir_letra(*base, 1, propia);
            b.stub.responder(200, traducida);
        }
        auto e = b.entrada();  // como en la lista en memoria: letra sin traducción
        e.letra_original = letra;
        preparar_entrada_acordes(*b.gestor, e, b.d);
        EXPECT_EQ(b.valor("SELECT letra_espanol FROM pistas"), propia) << durante;
        EXPECT_EQ(b.stub.peticiones().empty(), !durante);
    }
}

TEST(PrecargaAcordes, LrclibSincronizadaVaAlLrcYSinCerrojosMientrasTarda) {
    Banco b;
    std::atomic<int> libres{0}, pedidas{0};
    b.stub.responder_con([&](const std::string& pet) -> RespuestaStub {
        ++pedidas;
        {
            auto g = b.gestor->intentar_bloquear();
            if (g && (*g)->base_datos->intentar_bloquear()) ++libres;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ServidorStubHttp::objetivo(pet).starts_with("/api/get"))
            return RespuestaStub{200, R"({"syncedLyrics":"[00:01.00] Hello","plainLyrics":"Hello"})", ""};
        return RespuestaStub{200, R"([[["[00:01.00] Hola","x",null]]])", ""};
    });
    b.sql("UPDATE pistas SET letra_original = '[00:00.00] 🎸 Ana - Tema (Guia Armonica y Acordes)\n"
          "[00:03.50] [Intro] E' WHERE id = 1");  // una guía nuestra
    preparar_entrada_acordes(*b.gestor, b.entrada(), b.d);
    EXPECT_EQ(b.valor("SELECT letra_original || lrc_sincronizado FROM pistas"), "[00:01.00] Hello1");
    EXPECT_EQ(leer(b.dir.ruta() / "Musica" / "song.lrc"), "[00:01.00] Hello");
    EXPECT_GT(pedidas.load(), 0);
    EXPECT_EQ(libres.load(), pedidas.load());
}

TEST(PrecargaAcordes, SinLetraConAnalisisGuardadoUnaGuiaSinPreguntarSinInterprete) {
    Banco b;
    b.sql("INSERT INTO analisis_musical (pista_id, bpm, tonalidad, compas, es_instrumental, acordes_json, "
          "secciones_json, actualizado_timestamp) VALUES (1, 100, NULL, '4/4', 0, "
          "'[{\"t\":0.0,\"c\":\"E\",\"pc\":[4,8,11]}]', NULL, 0)");
    std::ofstream(b.dir.ruta() / "Musica" / "song.lrc") << "del usuario";
    preparar_entrada_acordes(*b.gestor, b.entrada(""), b.d);
    EXPECT_TRUE(b.stub.peticiones().empty());  // sin intérprete no se pregunta a LRCLIB
    const std::string guia = b.valor("SELECT letra_original FROM pistas");
    EXPECT_TRUE(musica::es_guia_propia(guia)) << guia;
    EXPECT_NE(guia.find("E Major"), std::string::npos) << guia;
    EXPECT_EQ(b.valor("SELECT lrc_sincronizado FROM pistas"), "1");
    EXPECT_EQ(leer(b.dir.ruta() / "Musica" / "song.lrc"), "del usuario");  // un archivo ajeno no se pisa

    fs::remove(b.dir.ruta() / "Musica" / "song.lrc");
    preparar_entrada_acordes(*b.gestor, b.entrada(), b.d);  // con intérprete: LRCLIB no da nada
    EXPECT_FALSE(b.stub.peticiones().empty());
    EXPECT_EQ(leer(b.dir.ruta() / "Musica" / "song.lrc"), b.valor("SELECT letra_original FROM pistas"));
}

// Una letra guardada durante la sesión (por el enriquecedor o la ruta de
// letras) no está en la lista en memoria: el hilo de la precarga la lee de la
// base y no pregunta fuera ni pisa el ".lrc".
TEST(PrecargaAcordes, LaLetraGuardadaEnLaSesionNoSeBuscaOtraVez) {
    Banco b;
    biblioteca::reconstruir_cache_biblioteca(*b.gestor->bloquear());  // la lista: la pista sin letra
    {
        auto g = b.gestor->bloquear();
        const auto* lista = biblioteca::lista_activa(*g);
        ASSERT_TRUE(lista && lista->size() == 1u && !lista->front().letra_original);
    }
    {
        auto g = b.gestor->bloquear();
        auto bd = g->base_datos->bloquear();
        ASSERT_TRUE(biblioteca::guardar_letra_pista(*bd, 1, "[00:01.00] Hello", "[00:01.00] Hola", true).ok());
    }
    b.stub.responder(200, R"({"syncedLyrics":"[00:01.00] Otra","plainLyrics":"Otra"})");
    std::thread([&] { hilo_precarga_acordes(b.audio, b.gestor, 1, 0, b.d); }).join();
    EXPECT_TRUE(b.stub.peticiones().empty()) << b.stub.objetivos().front();
    EXPECT_EQ(b.valor("SELECT letra_original || letra_espanol FROM pistas"), "[00:01.00] Hello[00:01.00] Hola");
    EXPECT_FALSE(fs::exists(b.dir.ruta() / "Musica" / "song.lrc"));
}

}  // namespace
}  // namespace ridazer::enriquecedor
