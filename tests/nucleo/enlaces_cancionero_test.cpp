// Las rutas del cancionero de punta a punta: un gestor de verdad con su base y
// su carpeta temporales, el servidor HTTP en un puerto del bucle local y la
// vista del cancionero que le da el arranque.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "apoyo/gestor_prueba.h"
#include "biblioteca/consultas_ajustes.h"
#include "biblioteca/gestor_biblioteca.h"
#include "comun/consola.h"
#include "musica/cancionero/importacion.h"
#include "nucleo/enlaces_biblioteca.h"
#include "nucleo/enlaces_cancionero.h"
#include "nucleo/manejar_ipc.h"
#include "remoto/ayudantes_http.h"
#include "remoto/organo_lirico_musical.h"

namespace ridazer {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using pruebas::cuerpo_de;
using pruebas::get;
using pruebas::post;

// Fixture for the cancionero routes: each test gets its own temporary folder, a real gestor with
// its database, pista 7 already inserted and an HTTP server on a free local port, so no state
// carries over between tests.
class RutasCancionero : public ::testing::Test {
protected:
    void SetUp() override {
        biblioteca::EnlacesBiblioteca enlaces;
        // The gestor is given the real cancionero folder sync, so setting or scanning the folder
        // below actually reads the sheet files on disk instead of a no-op.
        enlaces.sincronizar_carpeta_cancionero = musica::sincronizar_carpeta_cancionero;
        auto g = pruebas::gestor_en_carpeta(dir_.ruta(), std::move(enlaces));
        ASSERT_TRUE(g.ok()) << g.error();
        gestor_ = std::move(g).valor();
        {
            // The inner block holds the gestor lock and then the database lock, in that order, and
            // drops both before the server starts, so no request can find them taken.
            auto acceso = gestor_->bloquear();
            auto bd = acceso->base_datos->bloquear();
            // Pista id 7 with path /m/7.flac is the one the save tests link sheets to; any other
            // id is a pista that does not exist.
            ASSERT_TRUE(pruebas::insertar_pistas_prueba(*bd, {{7, "Siete", "/m/7.flac"}}).ok());
        }
        remoto::EntradaServidorHttp e;
        // A base port of 0 lets the server pick a free port; the real one is read back from the
        // result into puerto_.
        e.puerto_base = 0;
        e.cola_comandos = mensajes::crear_cola_comandos();
        // biblioteca_ is the fake whose raices decide which folders a remote request may use;
        // tests change it directly.
        e.biblioteca = biblioteca_;
        // The cancionero view is built from gestor_, so gestor_ must already be set here.
        e.cancionero = nucleo::acceso_cancionero_http(gestor_);
        auto r = remoto::iniciar_servidor_http(std::move(e));
        ASSERT_TRUE(r.ok()) << r.error();
        puerto_ = r->puerto;
    }

    // Returns a copy of the current folder, so the gestor lock is released as soon as the method
    // returns.
    fs::path cancionero() {
        auto g = gestor_->bloquear();
        return g->directorio_cancionero;
    }
    // json::parse throws on a body that is not JSON, which fails the test instead of letting it
    // compare garbage.
    json pedir(std::string_view objetivo) { return json::parse(cuerpo_de(get(puerto_, objetivo))); }
    json enviar(std::string_view objetivo, std::string_view cuerpo) {
        return json::parse(cuerpo_de(post(puerto_, objetivo, cuerpo)));
    }
    // Reads a pista's letra_original straight from the database and sets sincronizada from
    // lrc_sincronizado, taking the locks in the same gestor-then-base order as SetUp. It returns
    // nullopt, leaving sincronizada untouched, when the step fails, no row matches or the text
    // column is NULL.
    std::optional<std::string> letra_pista(std::int64_t id, bool& sincronizada) {
        auto g = gestor_->bloquear();
        auto bd = g->base_datos->bloquear();
        auto s = bd->conexion.preparar("SELECT letra_original, lrc_sincronizado FROM pistas WHERE id = ?1");
        (void)s->vincular(1, id);
        auto p = s->paso();
        // !p is a failed step and !*p is a step with no row; only after both checks may the
        // columns be read.
        if (!p || !*p || s->tipo(0) == lib::sqlite::TipoColumna::Nulo) return std::nullopt;
        sincronizada = s->entero(1) != 0;
        return s->texto(0);
    }

    // Members are destroyed in reverse order, so the temporary folder outlives gestor_ and its
    // database.
    pruebas::CarpetaTemporal dir_;
    std::shared_ptr<pruebas::BibliotecaFalsa> biblioteca_ = std::make_shared<pruebas::BibliotecaFalsa>();
    std::shared_ptr<biblioteca::GestorCompartido> gestor_;
    std::uint16_t puerto_ = 0;
};

// With an empty table the list serves 3 sample songs. A query of only spaces means no filter,
// matching ignores case (GIRASOL) and "+" decodes to a space.
TEST_F(RutasCancionero, ListaYFiltro) {
    json todas = pedir("/api/cancionero");
    ASSERT_EQ(todas["canciones"].size(), 3u);  // las muestras de la tabla vacía
    EXPECT_EQ(todas["total"], 3);
    EXPECT_EQ(todas["ok"], true);
    EXPECT_EQ(todas["canciones"][0]["id"], 3);
    EXPECT_EQ(pedir("/api/cancionero?q=%20%20")["total"], 3);
    EXPECT_EQ(pedir("/api/cancionero?q=GIRASOL")["total"], 1);
    EXPECT_EQ(pedir("/api/cancionero?q=brisa+de")["total"], 1);
    EXPECT_EQ(pedir("/api/cancionero?q=nada")["total"], 0);
    // Un "q=" de las cabeceras no es un filtro.
    EXPECT_EQ(json::parse(cuerpo_de(get(puerto_, "/api/cancionero", "Accept-Language: es-ES,es;q=0.9\r\n")))["total"],
              3);
}

TEST_F(RutasCancionero, GuardarConValoresPorOmisionEscribeLaHoja) {
    const std::string r = post(puerto_, "/api/cancionero/guardar", "");
    // rfind(..., 0) == 0 checks that the reply starts with the exact status line and content type.
    EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\nContent-Length: ", 0), 0u);
    const std::string cuerpo = cuerpo_de(r);
    // The declared Content-Length must equal the byte count of the body, which contains the
    // multi-byte "ó".
    EXPECT_NE(r.find("Content-Length: " + std::to_string(cuerpo.size()) + "\r\n"), std::string::npos);
    const json j = json::parse(cuerpo);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["titulo"], "Canción Sin Título");
    EXPECT_EQ(j["artista"], "Artista");
    const json& fila = j["canciones"][0];
    EXPECT_EQ(fila["id"], j["id"]);
    EXPECT_EQ(fila["afinacion_instrumento"], "E A D G B E");
    EXPECT_EQ(fila["formato"], "lacuerda_txt");
    EXPECT_EQ(fila["fuente"], "usuario_pro");
    EXPECT_EQ(fila["contenido_cifrado"], "");
    // The file name is "artist - title.md" and the content is YAML front matter followed by the
    // empty cifrado.
    EXPECT_EQ(pruebas::leer_archivo(cancionero() / "Artista - Canción Sin Título.md"),
              "---\ntitle: \"Canción Sin Título\"\nartist: \"Artista\"\nkey: \"\"\ntuning: \"E A D G B E\"\n"
              "format: \"lacuerda_txt\"\n---\n\n\n");
}

// Saving with a pista_id copies the cifrado into that pista's letra. A [mm:ss.xx] timestamp marks
// it as synchronized, while chord brackets alone such as [Am] do not.
TEST_F(RutasCancionero, GuardarCopiaLaLetraALaPista) {
    json j = enviar("/api/cancionero/guardar",
                    R"({"titulo":"Siete","artista":"Ana","pista_id":7,"contenido_cifrado":"[00:12.30] hola\n[Am]adiós"})");
    EXPECT_EQ(j["ok"], true);
    bool sincronizada = false;
    EXPECT_EQ(letra_pista(7, sincronizada), "[00:12.30] hola\n[Am]adiós");
    EXPECT_TRUE(sincronizada);
    // Sólo corchetes de acordes: la letra no pasa por sincronizada.
    j = enviar("/api/cancionero/guardar",
               R"({"id":)" + j["id"].dump() + R"(,"pista_id":7,"contenido_cifrado":"[Am]hola: [G]adiós"})");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(letra_pista(7, sincronizada), "[Am]hola: [G]adiós");
    EXPECT_FALSE(sincronizada);
    // pista_id 0: ninguna pista se toca y la actualización conserva el enlace.
    const auto id = j["id"];
    // Sending the same id with pista_id 0 updates the sheet without touching the pista, and the
    // row keeps pista_id 7.
    j = enviar("/api/cancionero/guardar", R"({"id":)" + id.dump() + R"(,"pista_id":0,"contenido_cifrado":"otra"})");
    EXPECT_EQ(letra_pista(7, sincronizada), "[Am]hola: [G]adiós");
    EXPECT_EQ(j["canciones"][0]["pista_id"], 7);
    // Una pista que no existe: la fila no se guarda.
    const auto filas = j["canciones"].size();
    // A pista id that does not exist makes the whole save fail: ok is false, id is 0, the row
    // count is unchanged and no file is written.
    j = enviar("/api/cancionero/guardar", R"({"titulo":"X","pista_id":4242})");
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["error"], "No se pudo guardar el arreglo en el cancionero");
    EXPECT_EQ(j["id"], 0);
    EXPECT_EQ(j["canciones"].size(), filas);
    EXPECT_FALSE(fs::exists(cancionero() / "Artista - X.md"));
}

TEST_F(RutasCancionero, GuardarConCuerpoMaloNoEscribeNada) {
    const auto antes = pedir("/api/cancionero")["total"];
    // The body is cut off in the middle of a string, so it is not valid JSON.
    json j = enviar("/api/cancionero/guardar", "{\"titulo\": \"Medio");
    EXPECT_EQ(j["ok"], false);
    EXPECT_TRUE(j["error"].is_string());
    // Anuncia más cuerpo del que llega: la petición se corta y no se guarda.
    const std::string cortada = pruebas::peticion_http(
        puerto_, "POST /api/cancionero/guardar HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 400\r\n\r\n"
                 "{\"titulo\":\"Cortada\"}");
    EXPECT_EQ(json::parse(cuerpo_de(cortada))["ok"], false);
    EXPECT_EQ(pedir("/api/cancionero")["total"], antes);
    EXPECT_FALSE(fs::exists(cancionero() / "Artista - Cortada.md"));
}

// After a delete, saving with the old id inserts a new row with a larger id instead of bringing
// the deleted one back.
TEST_F(RutasCancionero, GuardarUnIdBorradoCreaUnaFilaNueva) {
    json j = enviar("/api/cancionero/guardar", R"({"titulo":"Luna","artista":"Ana"})");
    const auto id = j["id"].get<std::int64_t>();
    j = enviar("/api/cancionero/eliminar", R"({"id":)" + std::to_string(id) + "}");
    EXPECT_EQ(j["ok"], true);
    j = enviar("/api/cancionero/guardar", R"({"id":)" + std::to_string(id) + R"(,"titulo":"Luna","artista":"Ana"})");
    EXPECT_EQ(j["ok"], true);
    EXPECT_GT(j["id"].get<std::int64_t>(), id);
    EXPECT_EQ(j["canciones"][0]["titulo"], "Luna");
}

TEST_F(RutasCancionero, Eliminar) {
    struct Caso {
        const char* cuerpo;
        std::int64_t id;
        bool ok;
    };
    // An id of 0, a missing id, a non-integer id or a non-JSON body each answer id 0 and ok false.
    // An unknown positive id such as 99999 is echoed back with ok true. Every reply still carries
    // the list.
    for (const Caso& c : std::vector<Caso>{{R"({"id":0})", 0, false},
                                           {R"({})", 0, false},
                                           {R"({"id":1.5})", 0, false},
                                           {"no es json", 0, false},
                                           {R"({"id":99999})", 99999, true},
                                           {R"({"id":1})", 1, true}}) {
        const json j = enviar("/api/cancionero/eliminar", c.cuerpo);
        EXPECT_EQ(j["id"], c.id) << c.cuerpo;
        EXPECT_EQ(j["ok"], c.ok) << c.cuerpo;
        EXPECT_TRUE(j["canciones"].is_array()) << c.cuerpo;
    }
}

TEST_F(RutasCancionero, CarpetaEscaneoYDiagrama) {
    // A route of only spaces counts as empty.
    EXPECT_EQ(cuerpo_de(post(puerto_, "/api/cancionero/carpeta", R"({"ruta":"   "})")),
              R"({"ok":false,"error":"Ruta vacía"})");
    const fs::path nueva = dir_.ruta() / "hojas";
    json j = enviar("/api/cancionero/carpeta", json{{"ruta", nueva.string()}}.dump());
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["ruta"], nueva.string());
    // Moving to a new folder writes the two sample songs there, so the import finds 2 new files.
    EXPECT_EQ(j["resumen"]["canciones_nuevas"], 2);  // las dos muestras
    EXPECT_EQ(cancionero(), nueva);
    j = pedir("/api/cancionero/carpeta");
    EXPECT_EQ(j["ruta"], nueva.string());
    EXPECT_EQ(j["total_canciones"], 2);

    std::ofstream(nueva / "Ana - Luna.txt") << "Am  G\nletra";
    j = enviar("/api/cancionero/escanear", "");
    // The added .txt makes 3 files: 1 new and the 2 samples unchanged.
    EXPECT_EQ(j["resumen"]["archivos_escaneados"], 3);
    EXPECT_EQ(j["resumen"]["canciones_nuevas"], 1);
    EXPECT_EQ(j["resumen"]["canciones_sin_cambios"], 2);
    EXPECT_EQ(j["canciones"].size(), 3u);

    // %3C%26%3E decodes to "<&>", which must come out escaped as &lt;&amp;&gt; inside the SVG
    // text.
    const std::string svg = get(puerto_, "/api/cancionero/diagrama_svg?acorde=%3C%26%3E");
    EXPECT_EQ(svg.rfind("HTTP/1.1 200 OK\r\nContent-Type: image/svg+xml; charset=utf-8\r\nContent-Length: ", 0), 0u);
    EXPECT_NE(svg.find(">&lt;&amp;&gt;</text>"), std::string::npos);
    EXPECT_NE(svg.find("Content-Length: " + std::to_string(cuerpo_de(svg).size()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(cuerpo_de(get(puerto_, "/api/cancionero/diagrama_svg")).ends_with("</svg>"));
    EXPECT_NE(get(puerto_, "/api/cancionero/diagrama_svg?acorde=Lam").find("Lam</text>"), std::string::npos);

    // Abrir una carpeta que no existe no lanza nada.
    {
        auto g = gestor_->bloquear();
        // The folder is set straight on the gestor, skipping the route's checks, to test opening a
        // folder that does not exist.
        g->directorio_cancionero = dir_.ruta() / "no_existe";
    }
    j = enviar("/api/cancionero/abrir_carpeta", "");
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["ruta"], (dir_.ruta() / "no_existe").string());
}

// Una ruta que no puede ser carpeta (un archivo, o algo bajo uno) se rechaza
// por la ruta HTTP y por la acción de la página: la carpeta en uso y la
// guardada siguen siendo la de antes, también al volver a arrancar.
TEST_F(RutasCancionero, UnaRutaQueNoPuedeSerCarpetaSeRechazaYLaCarpetaSigue) {
    // A valid folder is set first so that every rejection below can be checked against a known
    // previous value.
    const fs::path hojas = dir_.ruta() / "hojas";
    ASSERT_EQ(enviar("/api/cancionero/carpeta", json{{"ruta", hojas.string()}}.dump())["ok"], true);
    const fs::path archivo = dir_.ruta() / "nota.txt";
    std::ofstream(archivo) << "no soy una carpeta";

    nucleo::ContextoIpc ipc;
    ipc.cola_comandos = mensajes::crear_cola_comandos();
    nucleo::enlazar_servicios_biblioteca(ipc.servicios, gestor_);
    auto guardada = [&] {
        auto g = gestor_->bloquear();
        auto bd = g->base_datos->bloquear();
        // Reads the folder as persisted in the configuration table, which is what a restart uses.
        return biblioteca::leer_configuracion(*bd, biblioteca::CLAVE_DIRECTORIO_CANCIONERO);
    };
    // The bad paths are a regular file, a child of it and a grandchild of it; none of them can be
    // created as a folder.
    for (const fs::path& mala : {archivo, archivo / "sub", archivo / "sub" / "otra"}) {
        SCOPED_TRACE(mala.string());
        const json j = enviar("/api/cancionero/carpeta", json{{"ruta", mala.string()}}.dump());
        EXPECT_EQ(j, (json{{"ok", false},
                           {"error", "No se puede usar como carpeta del cancionero: \"" + mala.string() +
                                         "\" no es una carpeta ni se puede crear"}}));
        EXPECT_EQ(cancionero(), hojas);
        EXPECT_EQ(guardada(), hojas.string());
        EXPECT_EQ(pedir("/api/cancionero/carpeta")["ruta"], hojas.string());

        // The page action gets the same bad path and must leave both the live folder and the saved
        // one alone.
        nucleo::manejar_ipc(ipc, json{{"accion", "cambiar_carpeta_cancionero"}, {"ruta", mala.string()}}.dump());
        EXPECT_EQ(cancionero(), hojas);
        EXPECT_EQ(guardada(), hojas.string());
    }
    // The rejected file is left as it was, not replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(archivo));

    // A fresh gestor on the same folder reads the saved setting back.
    auto otra_vez = pruebas::gestor_en_carpeta(dir_.ruta());
    ASSERT_TRUE(otra_vez.ok()) << otra_vez.error();
    EXPECT_EQ(otra_vez.valor()->bloquear()->directorio_cancionero, hojas);
}

// Remote requests may only choose a folder at or under one of the biblioteca's raices. A symlink
// pointing outside, ".." segments, a relative path and "/" are all refused, and a null biblioteca
// refuses everything.
TEST_F(RutasCancionero, CarpetaDesdeLaRedSoloBajoUnaRaizDeMusica) {
    const fs::path raiz = dir_.ruta() / "Musica";
    fs::create_directories(dir_.ruta() / "fuera");
    // "escape" sits inside the raíz but points outside it, so a plain string-prefix check would
    // wrongly accept paths through it.
    fs::create_directory_symlink(dir_.ruta() / "fuera", raiz / "escape");
    biblioteca_->raices = {raiz.string()};
    struct Caso {
        std::string ruta;
        bool permitida;
    };
    for (const Caso& c : std::vector<Caso>{{raiz.string(), true},
                                           {(raiz / "hojas" / "nuevas").string(), true},
                                           {(dir_.ruta() / "fuera").string(), false},
                                           {(raiz / "escape" / "nueva").string(), false},
                                           {(raiz / "a" / ".." / ".." / "fuera").string(), false},
                                           {"hojas", false},
                                           {"/", false}})
        EXPECT_EQ(remoto::carpeta_remota_permitida(c.ruta, biblioteca_.get()), c.permitida) << c.ruta;
    // The check only decides; it does not create the allowed folder it was asked about.
    EXPECT_FALSE(fs::exists(raiz / "hojas"));
    EXPECT_FALSE(remoto::carpeta_remota_permitida(raiz.string(), nullptr));
}

TEST_F(RutasCancionero, LaAccionEscanearCancioneroAnunciaSusCuentas) {
    nucleo::ContextoIpc ctx;
    ctx.cola_comandos = mensajes::crear_cola_comandos();
    nucleo::enlazar_servicios_biblioteca(ctx.servicios, gestor_);
    comun::CapturaConsola captura;
    nucleo::manejar_ipc(ctx, R"({"accion":"escanear_cancionero"})");
    // El escaneo corre en su propio hilo: se espera a su línea.
    const std::string linea = "🎼 [Cancionero] Escaneo completado: 2 archivos, 2 nuevas, 0 actualizadas";
    // The action returns before the scan ends, so the test polls the console up to 200 × 50 ms,
    // about 10 s, for the summary line.
    for (int i = 0; i < 200 && !captura.contiene(comun::Flujo::Salida, linea); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(captura.contiene(comun::Flujo::Salida, linea)) << captura.todo();
}

}  // namespace
}  // namespace ridazer
