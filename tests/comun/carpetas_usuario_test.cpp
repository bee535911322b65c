/*
 * Tests three things: resolving XDG user folders from user-dirs.dirs under XDG_CONFIG_HOME with
 * home/Downloads as the fallback, sanitising suggested download names, and picking a free path by
 * numbered suffixes. Everything lives in a temporary folder, and XDG_CONFIG_HOME is pointed at a
 * subfolder of it.
 */
#include "comun/carpetas_usuario.h"

#include <gtest/gtest.h>

#include <fstream>

#include "apoyo/carpeta_temporal.h"
#include "apoyo/entorno_temporal.h"

namespace ridazer {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so the config tree can be written before it exists. Each call
// truncates and replaces the previous content.
void escribir(const fs::path& ruta, const std::string& texto) {
    fs::create_directories(ruta.parent_path());
    std::ofstream(ruta, std::ios::binary) << texto;
}

TEST(CarpetasUsuario, DescargasDeUserDirsOPorOmision) {
    pruebas::CarpetaTemporal tmp;
    const fs::path home = tmp / "casa";
    pruebas::EntornoTemporal cfg("XDG_CONFIG_HOME", (tmp / "cfg").string());
    EXPECT_EQ(comun::carpeta_descargas(home), home / "Downloads");  // sin user-dirs.dirs
    // Each line is appended after a comment and another key, so the parser must skip both. $HOME
    // expands to home, and an absolute path is used as is. A bare "$HOME/", a relative path or a
    // different key all fall back to Downloads.
    const struct {
        const char* linea;
        fs::path esperada;
    } casos[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"", home / "Descargas"},
        {"  XDG_DOWNLOAD_DIR=\"/datos/bajadas\"  ", "/datos/bajadas"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"", home / "Downloads"},  // desactivada
        {"XDG_DOWNLOAD_DIR=\"relativa\"", home / "Downloads"},
        {"XDG_MUSIC_DIR=\"$HOME/Música\"", home / "Downloads"},
    };
    for (const auto& c : casos) {
        escribir(tmp / "cfg" / "user-dirs.dirs", std::string("# xdg\nXDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n") + c.linea + "\n");
        EXPECT_EQ(comun::carpeta_descargas(home), c.esperada) << c.linea;
    }
    // The same lookup serves any key, here the music folder.
    escribir(tmp / "cfg" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Música\"\n");
    EXPECT_EQ(comun::carpeta_usuario_xdg("XDG_MUSIC_DIR", home), home / "Música");
}

TEST(CarpetasUsuario, NombreSeguroYLibre) {
    const struct {
        const char* sugerido;
        const char* esperado;
    } nombres[] = {
        {"Artista - Arreglo_DoZevovav.txt", "Artista - Arreglo_DoZevovav.txt"},
        {"../../.bashrc", ".bashrc"},
        {"C:\\x\\hoja.txt", "hoja.txt"},
        {"..", "descarga"},
        {"", "descarga"},
        {"a\nb\x01.txt", "ab.txt"},
        {"carpeta/", "descarga"},
    };
    // The expected outputs show the rules. Directory parts are dropped whether split by / or \,
    // and control bytes are removed. Names that end up empty or "..", or that end in a slash, take
    // the given default.
    for (const auto& n : nombres) EXPECT_EQ(comun::nombre_archivo_seguro(n.sugerido, "descarga"), n.esperado) << n.sugerido;

    pruebas::CarpetaTemporal tmp;
    EXPECT_EQ(comun::ruta_libre(tmp.ruta(), "a - b.txt"), tmp / "a - b.txt");
    escribir(tmp / "a - b.txt", "1");
    escribir(tmp / "a - b (2).txt", "2");
    // With the name and its "(2)" both taken, numbering continues at "(3)", and the suffix goes
    // before the extension.
    EXPECT_EQ(comun::ruta_libre(tmp.ruta(), "a - b.txt"), tmp / "a - b (3).txt");
    fs::create_symlink(tmp / "no-existe", tmp / "roto");  // un enlace roto también ocupa el nombre
    EXPECT_EQ(comun::ruta_libre(tmp.ruta(), "roto"), tmp / "roto (2)");
}

}  // namespace
}  // namespace ridazer
