// El ensamblado de la página al compilar y la inyección en su texto.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "ayudantes_http.h"
#include "enriquecedor/direcciones_web.h"
#include "nucleo/ventana_principal.h"
#include "remoto/pagina_incrustada.h"
#include "remoto/pagina_interfaz.h"

using namespace ridazer;
using namespace ridazer::pruebas;
namespace fs = std::filesystem;

namespace {

// Tests the page assembled at build time and the text injected into it when the program runs. A
// Python script, run through a shell command, inlines the page's local stylesheets and scripts
// into index.html. The tests check its exact output and that it exits non-zero for a missing
// sheet, a script with a closing tag, a path leaving the source folder, or a missing page.
// Injection tests check the JSON library summary, the window variables that carry the port and the
// service addresses, the escaping of "<" so no value can end the script block, and the replacement
// of every marker.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Ensambla `fuentes` en `html`; devuelve el código de salida del guion.
int ensamblar(const fs::path& fuentes, const fs::path& html) {
    // Both paths are wrapped in single quotes for the shell. The script's error output is
    // discarded, so the exit code is the only sign of failure.
    std::string orden = python() + " '" RIDAZER_RAIZ_FUENTES "/scripts/ensamblar_pagina.py' --fuentes '" +
                        fuentes.string() + "' --html '" + html.string() + "' 2>/dev/null";
    int r = std::system(orden.c_str());
    // If the script does not exit normally, for example when a signal kills it, the result is -1
    // instead of a status.
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Las direcciones que la página llama, en el orden en que se inyectan.
enriquecedor::DireccionesWeb direcciones(std::string traductor, std::string mymemory, std::string radios,
                                         std::string itunes, std::string wikipedia_es, std::string wikipedia_en) {
    enriquecedor::DireccionesWeb d;
    d.traductor = std::move(traductor);
    d.mymemory = std::move(mymemory);
    d.radios = std::move(radios);
    d.itunes = std::move(itunes);
    d.wikipedia_es = std::move(wikipedia_es);
    d.wikipedia_en = std::move(wikipedia_en);
    return d;
}

}  // namespace

TEST(PaginaIncrustada, EsElDocumentoEnsambladoConLaMarca) {
    std::string_view pagina = remoto::pagina_incrustada();
    // The embedded page must equal, byte for byte, the index.html built in the binary directory.
    // It must keep the injection marker and contain no local stylesheet or script references.
    EXPECT_EQ(pagina, leer_archivo(fs::path(RIDAZER_DIR_BINARIO) / "interfaz_escritorio/index.html"));
    EXPECT_NE(pagina.find(remoto::MARCA_INYECCION), std::string_view::npos);
    EXPECT_NE(pagina.find("<style>"), std::string_view::npos);
    EXPECT_NE(pagina.find("<script>"), std::string_view::npos);
    EXPECT_EQ(pagina.find("href=\"estilos/"), std::string_view::npos);
    EXPECT_EQ(pagina.find("src=\"guiones/"), std::string_view::npos);
}

TEST(PaginaIncrustada, EnsambladoEnOrdenYSusErrores) {
    CarpetaTemporal tmp;
    const fs::path f = tmp.ruta() / "interfaz_escritorio";
    // Local and external stylesheets are mixed to check that only references under estilos/ and
    // guiones/ are inlined, each in its own place and in document order.
    escribir_archivo(f / "pagina.html",
             "<html><head>\n"
             "  <link rel=\"stylesheet\" href=\"estilos/a.css\">\n"
             "  <link rel=\"stylesheet\" href=\"https://fuentes.example/x.css\">\n"
             "  <link rel=\"stylesheet\" href=\"estilos/b.css\">\n"
             "</head><body>\n"
             "<script src=\"guiones/uno.js\"></script>\n"
             "<script src=\"guiones/dos.js\"></script>\n"
             "</body></html>\n");
    escribir_archivo(f / "estilos/a.css", "a{}\n");
    escribir_archivo(f / "estilos/b.css", "b{content:\"\\\\?\"}\n");
    escribir_archivo(f / "guiones/uno.js", "/* __INYECCION_BIBLIOTECA_NATIVA__ */\nvar x = \"ñ\";\n");
    escribir_archivo(f / "guiones/dos.js", "var y = '<b>';\n");
    const fs::path html = tmp.ruta() / "salida/index.html";
    ASSERT_EQ(ensamblar(f, html), 0);
    // Each inlined file becomes an opening tag, a newline, its content and a closing tag. The
    // external link and the marker comment inside uno.js are left untouched.
    EXPECT_EQ(leer_archivo(html),
              "<html><head>\n"
              "  <style>\na{}\n</style>\n"
              "  <link rel=\"stylesheet\" href=\"https://fuentes.example/x.css\">\n"
              "  <style>\nb{content:\"\\\\?\"}\n</style>\n"
              "</head><body>\n"
              "<script>\n/* __INYECCION_BIBLIOTECA_NATIVA__ */\nvar x = \"ñ\";\n</script>\n"
              "<script>\nvar y = '<b>';\n</script>\n"
              "</body></html>\n");

    // Una hoja que falta, un guion que cerraría su bloque o una referencia fuera de su carpeta paran el ensamblado.
    escribir_archivo(f / "guiones/dos.js", "var y = '</script>';\n");
    // A script that contains "</script>" is rejected, because it would end its inline block early.
    EXPECT_NE(ensamblar(f, html), 0);
    escribir_archivo(f / "guiones/dos.js", "var y = 1;\n");
    fs::remove(f / "estilos/b.css");
    // A referenced stylesheet that is missing makes assembly fail.
    EXPECT_NE(ensamblar(f, html), 0);
    escribir_archivo(f / "estilos/b.css", "b{}\n");
    escribir_archivo(tmp.ruta() / "fuera.css", "x{}");
    escribir_archivo(f / "pagina.html", "<link rel=\"stylesheet\" href=\"estilos/../../fuera.css\">");
    // "../.." leaves the source folder, so assembly fails even though fuera.css exists.
    EXPECT_NE(ensamblar(f, html), 0);
    fs::remove(f / "pagina.html");
    // With no pagina.html there is nothing to assemble, and the script fails.
    EXPECT_NE(ensamblar(f, html), 0);
}

TEST(PaginaIncrustada, Inyeccion) {
    // The backslashes in the root are doubled as JSON escapes, and the track count is written as a
    // bare number.
    EXPECT_EQ(remoto::texto_biblioteca_inicial(remoto::ResumenBiblioteca{"C:\\Users\\usuario\\Music", 12}),
              "{\"directorio_raiz\":\"C:\\\\Users\\\\usuario\\\\Music\",\"total_pistas\":12}");
    EXPECT_EQ(remoto::texto_biblioteca_inicial(remoto::ResumenBiblioteca{"/m/\xff<x>", 0}),
              "{\"directorio_raiz\":\"/m/\xEF\xBF\xBD\\u003cx>\",\"total_pistas\":0}");
    // With no library, the summary is an empty JSON object.
    EXPECT_EQ(remoto::texto_biblioteca_inicial(std::nullopt), "{}");
    // The indent argument goes after the newline that separates the two assignments.
    EXPECT_EQ(remoto::texto_inyeccion(8450, "{}", "        "),
              "window.PUERTO_RIDAZER_NATIVO = 8450;\n        window.BIBLIOTECA_INICIAL = {};");
    // Las direcciones de servicios que la página llama: texto de guion que no cierra el <script>.
    EXPECT_EQ(remoto::texto_inyeccion(8450, "{}", "  ",
                                      remoto::texto_direcciones_pagina(direcciones("http://127.0.0.1:7/t", "https://m.x", "http://127.0.0.1:9",
                                                                         "http://127.0.0.1:9/i", "http://[::1]:9", "http://localhost:9"))),
              "window.PUERTO_RIDAZER_NATIVO = 8450;\n  window.BIBLIOTECA_INICIAL = {};\n  "
              "window.URL_TRADUCTOR_NATIVO = \"http://127.0.0.1:7/t\"; window.URL_MYMEMORY_NATIVO = \"https://m.x\"; "
              "window.URL_RADIOS_NATIVO = \"http://127.0.0.1:9\"; window.URL_ITUNES_NATIVO = \"http://127.0.0.1:9/i\"; "
              "window.URL_WIKIPEDIA_ES_NATIVO = \"http://[::1]:9\"; window.URL_WIKIPEDIA_EN_NATIVO = \"http://localhost:9\";");
    EXPECT_EQ(remoto::texto_direcciones_pagina(direcciones("http://a/</script>\"", "x", "r</", "i</", "e</", "n</")),
              "window.URL_TRADUCTOR_NATIVO = \"http://a/\\u003c/script>\\\"\"; window.URL_MYMEMORY_NATIVO = \"x\"; "
              "window.URL_RADIOS_NATIVO = \"r\\u003c/\"; window.URL_ITUNES_NATIVO = \"i\\u003c/\"; "
              "window.URL_WIKIPEDIA_ES_NATIVO = \"e\\u003c/\"; window.URL_WIKIPEDIA_EN_NATIVO = \"n\\u003c/\";");
    const std::string marca(remoto::MARCA_INYECCION);
    // Every occurrence of the marker is replaced, not only the first; a page without the marker
    // comes back unchanged.
    EXPECT_EQ(remoto::inyectar_en_pagina("a" + marca + "b" + marca, "X"), "aXbX");
    EXPECT_EQ(remoto::inyectar_en_pagina("sin marca", "X"), "sin marca");
}

// Las direcciones del entorno (las de las pruebas: el bucle local; sin variables,
// las reales) llegan igual a la página de la ventana y a la que sirve el servidor
// (servidor_test compara esta con la inyección del entorno).
TEST(PaginaIncrustada, LaVentanaLlevaLasDireccionesDelEntorno) {
    const enriquecedor::DireccionesWeb d = enriquecedor::direcciones_web_desde_entorno();
    // The text returned by reference must equal formatting the environment addresses directly.
    const std::string& texto = remoto::texto_direcciones_pagina_entorno();
    EXPECT_EQ(texto, remoto::texto_direcciones_pagina(d));
    for (const auto& [nombre, valor] : {std::pair<std::string, std::string>{"URL_ITUNES_NATIVO", d.itunes},
                                        {"URL_WIKIPEDIA_ES_NATIVO", d.wikipedia_es},
                                        {"URL_WIKIPEDIA_EN_NATIVO", d.wikipedia_en}})
        EXPECT_NE(texto.find("window." + nombre + " = \"" + valor + "\";"), std::string::npos) << nombre << "\n" << texto;
    // The window's initial page, built with port 8450 and no library, must contain that same text.
    EXPECT_NE(nucleo::pagina_inicial_inyectada(8450, std::nullopt).find(texto), std::string::npos);
    // Sin variables, las direcciones reales.
    const enriquecedor::DireccionesWeb reales;
    EXPECT_EQ(reales.itunes, "https://itunes.apple.com");
    EXPECT_EQ(reales.wikipedia_es, "https://es.wikipedia.org");
    EXPECT_EQ(reales.wikipedia_en, "https://en.wikipedia.org");
}
