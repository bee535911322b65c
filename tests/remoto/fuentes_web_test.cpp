// Las tipografías de la página servidas por el propio servidor: la hoja con sus
// reglas, cada fuente con los bytes del archivo instalado, nada fuera de la
// lista fija, y una página que no nombra ningún servicio de tipografías de fuera.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ayudantes_http.h"
#include "remoto/fuentes_web.h"
#include "remoto/pagina_incrustada.h"

using namespace ridazer;
using namespace ridazer::pruebas;
namespace fs = std::filesystem;

namespace {

std::string cabecera_en_cache(std::string_view tipo, std::size_t largo) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(tipo) + "\r\nContent-Length: " + std::to_string(largo) +
           "\r\nCache-Control: public, max-age=86400\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";
}

const std::string NO_ENCONTRADO =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n";

}  // namespace

TEST(FuentesWeb, LaHojaNombraCadaFamiliaYCadaFuenteLlegaConLosBytesInstalados) {
    for (const auto& f : remoto::fuentes_web())
        ASSERT_TRUE(fs::is_regular_file(remoto::ruta_instalada(f)))
            << remoto::ruta_instalada(f) << " no está: scripts/instalar_dependencias.sh instala fonts-inter y "
            << "fonts-jetbrains-mono";
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;

    const std::string hoja = get(puerto, remoto::RUTA_HOJA_FUENTES);
    const std::string cuerpo = cuerpo_de(hoja);
    EXPECT_EQ(hoja, cabecera_en_cache("text/css; charset=UTF-8", cuerpo.size()) + cuerpo);

    // Cada regla: familia, peso y dirección en este servidor; los pesos que usa la página.
    const std::regex regla(R"(@font-face \{ font-family: '([^']+)'; font-style: normal; font-weight: (\d+); )"
                           R"(font-display: swap; src: url\((/fuentes/[^)]+)\) format\('(opentype|truetype)'\); \})");
    std::set<std::string> pesos;
    int reglas = 0;
    for (std::sregex_iterator i(cuerpo.begin(), cuerpo.end(), regla), fin; i != fin; ++i, ++reglas) {
        const std::string familia = (*i)[1], direccion = (*i)[3];
        pesos.insert(familia + " " + (*i)[2].str());
        const remoto::FuenteWeb* f = remoto::buscar_fuente_web(direccion);
        ASSERT_NE(f, nullptr) << direccion;
        const std::string bytes = leer_archivo(remoto::ruta_instalada(*f));
        ASSERT_GT(bytes.size(), 10000u);
        const std::string respuesta = get(puerto, direccion);
        EXPECT_EQ(respuesta.substr(0, respuesta.size() - cuerpo_de(respuesta).size()),
                  cabecera_en_cache(f->formato == "opentype" ? "font/otf" : "font/ttf", bytes.size()))
            << direccion;
        EXPECT_TRUE(cuerpo_de(respuesta) == bytes) << direccion << ": los bytes no son los del archivo instalado";
    }
    EXPECT_EQ(reglas, 8) << cuerpo;
    EXPECT_EQ(pesos, (std::set<std::string>{"Inter 300", "Inter 400", "Inter 500", "Inter 600", "Inter 700",
                                            "JetBrains Mono 400", "JetBrains Mono 500", "JetBrains Mono 700"}));
    // La consulta no cuenta, como en las demás rutas.
    EXPECT_EQ(cuerpo_de(get(puerto, "/fuentes/Inter-Regular.otf?v=2")),
              leer_archivo("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
}

TEST(FuentesWeb, SoloSeSirveLaListaFija) {
    auto s = arrancar_servidor_prueba();
    ASSERT_TRUE(s);
    const auto puerto = s->estado.puerto;
    // Ninguna parte de la ruta llega al sistema de archivos: ni otra fuente del
    // mismo paquete, ni otra carpeta, ni otra escritura del mismo nombre.
    for (const char* ruta : {"/fuentes/", "/fuentes", "/fuentes/Inter-Black.otf", "/fuentes/inter-regular.otf",
                             "/fuentes/Inter-Regular.otf/", "/fuentes/./Inter-Regular.otf",
                             "/fuentes/../../../../etc/passwd", "/fuentes/%2e%2e/%2e%2e/etc/passwd",
                             "/fuentes//usr/share/fonts/opentype/inter/Inter-Regular.otf",
                             "/fuentes/Inter-Regular.otf%00", "/fuentes/tipografias.css/x"}) {
        const std::string r = get(puerto, ruta);
        if (std::string_view(ruta) == "/fuentes")  // sin la barra no es de las tipografías: la página
            EXPECT_EQ(r.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html", 0), 0u) << ruta;
        else
            EXPECT_EQ(r, NO_ENCONTRADO) << ruta;
    }
    // Otro Host: rechazada antes de mirar la ruta, con la misma forma.
    EXPECT_EQ(peticion_http(puerto, "GET /fuentes/Inter-Regular.otf HTTP/1.1\r\nHost: evil.example\r\n\r\n"),
              NO_ENCONTRADO);
}

TEST(FuentesWeb, LaPaginaPideLasTipografiasAEsteServidor) {
    const std::string_view pagina = remoto::pagina_incrustada();
    EXPECT_NE(pagina.find("var DIRECCION_FUENTES_WEB = '" + std::string(remoto::RUTA_HOJA_FUENTES) + "';"),
              std::string_view::npos);
    for (std::string_view fuera : {"fonts.googleapis.com", "fonts.gstatic.com", "@import", "url(http", "url('http",
                                   "url(\"http", "rel=\"stylesheet\" href=\"http"})
        EXPECT_EQ(pagina.find(fuera), std::string_view::npos) << fuera;
}
