// El cancionero del reproductor de verdad, sin pantalla ni sonido: lista las
// hojas de su carpeta por "/api/cancionero", una hoja guardada aparece en la
// lista y como archivo, y un reescaneo da sus cuentas.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "apoyo/programa_prueba.h"
#include "plataforma/sockets.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string LISTO = "Sin pantalla: Do Zevovav sigue sin ventana y sirve su página";

using ridazer::pruebas::puerto_anunciado;

// Una petición por el bucle local; el cuerpo de la respuesta como JSON (nulo si no lo es).
json pedir(int puerto, const std::string& metodo, const std::string& ruta, const std::string& cuerpo = "") {
    auto c = ridazer::plataforma::conectar_tcp("127.0.0.1", static_cast<std::uint16_t>(puerto), 10s);
    if (!c) return nullptr;
    c->enviar_todo(metodo + " " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                   std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo);
    std::string r;
    char buf[65536];
    for (long n; (n = c->recibir_antes_de(buf, sizeof buf, 20s)) > 0;) r.append(buf, static_cast<std::size_t>(n));
    const auto k = r.find("\r\n\r\n");
    if (k == std::string::npos) return nullptr;
    return json::parse(r.substr(k + 4), nullptr, false);
}

bool lista_contiene(const json& lista, const std::string& titulo) {
    for (const auto& h : lista["canciones"])
        if (h["titulo"] == titulo) return true;
    return false;
}

TEST(CancioneroBinario, ListaGuardaYReescaneaLaCarpeta) {
    ridazer::pruebas::EntornoPrograma entorno("cancionero_binario");
    const fs::path carpeta = entorno.raiz / "bin" / "cancionero";  // junto al ejecutable
    fs::create_directories(carpeta);
    std::ofstream(carpeta / "Ana - Luna.md") << "Am  G\nla luna sale\n";

    ridazer::pruebas::ProcesoPrograma p(entorno, {});
    ASSERT_TRUE(p.esperar_texto(LISTO)) << p.salida();
    const auto puerto = puerto_anunciado(p.salida());
    ASSERT_TRUE(puerto) << p.salida();

    json r = pedir(*puerto, "POST", "/api/cancionero/escanear");
    ASSERT_TRUE(r.is_object()) << p.salida();
    EXPECT_EQ(r["resumen"]["archivos_escaneados"], 1);
    EXPECT_EQ(r["resumen"]["ruta_carpeta"], carpeta.string());
    EXPECT_TRUE(lista_contiene(r, "Luna"));
    r = pedir(*puerto, "GET", "/api/cancionero");
    EXPECT_EQ(r["total"], 1);
    EXPECT_EQ(r["canciones"][0]["artista"], "Ana");
    EXPECT_EQ(r["canciones"][0]["formato"], "lacuerda_txt");

    r = pedir(*puerto, "POST", "/api/cancionero/guardar",
              R"({"titulo":"Sol","artista":"Eva","tonalidad":"C","contenido_cifrado":"[C]hola [G]sol"})");
    EXPECT_EQ(r["ok"], true);
    EXPECT_TRUE(lista_contiene(pedir(*puerto, "GET", "/api/cancionero?q=sol"), "Sol"));
    EXPECT_TRUE(fs::exists(carpeta / "Eva - Sol.md"));

    // La hoja escrita vuelve a su propia fila al reescanear.
    r = pedir(*puerto, "POST", "/api/cancionero/escanear");
    EXPECT_EQ(r["resumen"]["archivos_escaneados"], 2);
    EXPECT_EQ(r["resumen"]["canciones_actualizadas"], 1);
    EXPECT_EQ(r["resumen"]["canciones_sin_cambios"], 1);
    EXPECT_EQ(r["resumen"]["total_en_biblioteca"], 2);

    p.senal(SIGTERM);
    EXPECT_EQ(p.esperar_fin(), 0) << p.salida();
}

}  // namespace
