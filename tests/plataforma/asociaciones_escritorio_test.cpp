// La entrada de escritorio del reproductor: su Exec con rutas difíciles, la
// validez según desktop-file-validate, el lanzador de GIO con un ejecutable de
// prueba y la caché de tipos MIME.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/archivos.h"
#include "apoyo/carpeta_temporal.h"
#include "apoyo/ejecutar.h"
#include "plataforma/asociaciones_escritorio.h"

extern char** environ;

namespace ridazer::plataforma {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool hay_programa(const std::string& nombre) {
    const char* path = std::getenv("PATH");
    std::string resto = path ? path : "";
    std::size_t i = 0;
    while (i <= resto.size()) {
        const std::size_t fin = std::min(resto.find(':', i), resto.size());
        if (::access((fs::path(resto.substr(i, fin - i)) / nombre).c_str(), X_OK) == 0) return true;
        i = fin + 1;
    }
    return false;
}

// Ejecuta un programa con su lista de argumentos; su salida (stdout y stderr)
// queda en `salida`. Devuelve el código de salida.
int ejecutar(const std::vector<std::string>& argumentos, const fs::path& salida) {
    pruebas::OpcionesEjecucion opciones;
    opciones.salida = salida.string();
    opciones.errores_a_la_salida = true;
    return pruebas::ejecutar_programa(argumentos, opciones);
}

template <class Condicion>
bool esperar(Condicion c) {
    for (int i = 0; i < 200; ++i) {
        if (c()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return c();
}

TEST(AsociacionesEscritorio, ExecCitadoYEscapado) {
    struct Caso {
        std::string ruta;
        std::optional<std::string> exec;
    };
    const std::vector<Caso> casos = {
        {"/usr/bin/ridazer", R"("/usr/bin/ridazer" %f)"},
        {"/opt/Do Zevovav/ridazer", R"("/opt/Do Zevovav/ridazer" %f)"},
        // `"` `$` y `` ` `` llevan una barra dentro de las comillas, que el valor de texto dobla.
        {R"(/a"b/$c/`d`)", R"("/a\\"b/\\$c/\\`d\\`" %f)"},
        // Una barra: escapada (dos) y doblada (cuatro).
        {R"(/a\b)", R"("/a\\\\b" %f)"},
        // Con `%`, por /bin/sh: GIO busca el programa antes de deshacer los `%%`.
        {"/100%/x%f", R"("/bin/sh" -c "exec \\"\\$0\\" \\"\\$@\\"" "/100%%/x%%f" %f)"},
        {"/línea\nnueva", R"("/línea\nnueva" %f)"},
        {"/malo/\xff\xfe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(linea_exec(c.ruta), c.exec) << c.ruta;
}

TEST(AsociacionesEscritorio, CarpetaDeAplicacionesSegunXdg) {
    const char* antes_datos = std::getenv("XDG_DATA_HOME");
    const char* antes_home = std::getenv("HOME");
    const std::string datos = antes_datos ? antes_datos : "", home = antes_home ? antes_home : "";
    ::setenv("HOME", "/home/ana", 1);
    ::setenv("XDG_DATA_HOME", "/datos", 1);
    EXPECT_EQ(carpeta_aplicaciones(), fs::path("/datos/applications"));
    ::setenv("XDG_DATA_HOME", "relativa", 1);  // no absoluta: se ignora
    EXPECT_EQ(carpeta_aplicaciones(), fs::path("/home/ana/.local/share/applications"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(carpeta_aplicaciones(), fs::path("/home/ana/.local/share/applications"));
    ::unsetenv("HOME");
    EXPECT_FALSE(carpeta_aplicaciones());
    if (antes_home) ::setenv("HOME", home.c_str(), 1);
    if (antes_datos) ::setenv("XDG_DATA_HOME", datos.c_str(), 1);
}

TEST(AsociacionesEscritorio, ValidaLanzableConRutaDificilYSoloSeReescribeSiCambia) {
    pruebas::CarpetaTemporal tmp;
    // El ejecutable de prueba, en una ruta con blancos, $, ", % y \: deja sus
    // argumentos, cada uno terminado en NUL, en el archivo que se le indica.
    const fs::path dir_bin = tmp.ruta() / "bin con $HOME \"comillas\" 100% y \\barra";
    fs::create_directories(dir_bin);
    const fs::path programa = dir_bin / "ridazer falso";
    {
        std::ofstream f(programa);
        f << "#!/bin/sh\npwd > \"$RIDAZER_PRUEBA_ARGUMENTOS.pwd\"\n"
             "printf '%s\\0' \"$@\" > \"$RIDAZER_PRUEBA_ARGUMENTOS\"\n";
    }
    fs::permissions(programa, fs::perms::owner_all);
    const fs::path argumentos = tmp.ruta() / "argumentos";
    ::setenv("RIDAZER_PRUEBA_ARGUMENTOS", argumentos.c_str(), 1);

    const fs::path carpeta = tmp.ruta() / "datos" / "applications";
    const fs::path entrada = carpeta / "DoZevovav.desktop";
    ASSERT_EQ(registrar_asociaciones_en(carpeta, programa.native()), Registro::Escrita);
    const std::string texto = pruebas::leer_archivo(entrada);
    EXPECT_NE(texto.find("\nNoDisplay=true\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("\nName=Reproducir en Do Zevovav\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("audio/x-opus+ogg;audio/x-dsf;audio/x-dff;\n"), std::string::npos) << texto;
    // Ningún temporal queda al lado.
    for (const auto& e : fs::directory_iterator(carpeta))
        EXPECT_NE(e.path().filename().string().rfind(".DoZevovav", 0), 0u) << e.path();

    const fs::path informe = tmp.ruta() / "informe";
    ASSERT_TRUE(hay_programa("desktop-file-validate")) << "falta desktop-file-utils";
    EXPECT_EQ(ejecutar({"desktop-file-validate", entrada.string()}, informe), 0) << pruebas::leer_archivo(informe);
    EXPECT_EQ(pruebas::leer_archivo(informe), "");

    // El lanzador de entradas de escritorio de GIO le pasa la ruta tal cual.
    ASSERT_TRUE(hay_programa("gio")) << "falta libglib2.0-bin";
    const fs::path pista = tmp.ruta() / "Canción \"uno\" $HOME 100% \\ `x`.flac";
    std::ofstream(pista).put('\0');
    EXPECT_EQ(ejecutar({"gio", "launch", entrada.string(), pista.string()}, informe), 0) << pruebas::leer_archivo(informe);
    ASSERT_TRUE(esperar([&] {
        const std::string a = pruebas::leer_archivo(argumentos);
        return !a.empty() && a.back() == '\0';
    }));
    EXPECT_EQ(pruebas::leer_archivo(argumentos), pista.string() + '\0');
    // Y lo arranca en la carpeta del ejecutable (Path=), no en la del usuario.
    EXPECT_EQ(pruebas::leer_archivo(tmp.ruta() / "argumentos.pwd"), dir_bin.string() + "\n");

    // La caché de tipos que deja update-desktop-database.
    if (hay_programa("update-desktop-database")) {
        EXPECT_TRUE(esperar([&] {
            return pruebas::leer_archivo(carpeta / "mimeinfo.cache").find("audio/flac=DoZevovav.desktop;") != std::string::npos;
        })) << pruebas::leer_archivo(carpeta / "mimeinfo.cache");
    } else {
        ADD_FAILURE() << "falta update-desktop-database";
    }

    // Sin cambios no se toca: la fecha queda.
    const auto antigua = fs::last_write_time(entrada) - std::chrono::hours(1);
    fs::last_write_time(entrada, antigua);
    EXPECT_EQ(registrar_asociaciones_en(carpeta, programa.native()), Registro::SinCambios);
    EXPECT_EQ(fs::last_write_time(entrada), antigua);

    // Un ejecutable movido reescribe Exec; uno que no es UTF-8 no escribe nada.
    EXPECT_EQ(registrar_asociaciones_en(carpeta, "/opt/otra/ridazer"), Registro::Escrita);
    EXPECT_NE(pruebas::leer_archivo(entrada).find("\nExec=\"/opt/otra/ridazer\" %f\nPath=/opt/otra\n"),
              std::string::npos)
        << pruebas::leer_archivo(entrada);
    const std::string antes = pruebas::leer_archivo(entrada);
    EXPECT_EQ(registrar_asociaciones_en(carpeta, "/opt/\xc3(/ridazer"), Registro::Fallida);
    EXPECT_EQ(pruebas::leer_archivo(entrada), antes);
    ::unsetenv("RIDAZER_PRUEBA_ARGUMENTOS");
}

}  // namespace
}  // namespace ridazer::plataforma
