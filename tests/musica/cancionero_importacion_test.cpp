// La importación de la carpeta del cancionero sobre una base y carpetas temporales.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "biblioteca/consultas_ajustes.h"
#include "musica/cancionero/almacen.h"
#include "musica/cancionero/hoja.h"
#include "musica/cancionero/importacion.h"
#include "musica/util_cancionero_prueba.h"

namespace ridazer::musica {
namespace {

namespace fs = std::filesystem;
using biblioteca::ResultadoEscaneo;
using pruebas::entero_sql;
using pruebas::escribir_archivo;
using pruebas::texto_sql;

// Fixture whose song folder lies under dir_ from pruebas::BaseCancionero. importar records a
// failed sync and returns an empty result, and filas returns -1 when the count cannot be read.
class Importacion : public pruebas::BaseCancionero {
protected:
    fs::path carpeta() const { return dir_ / "cancionero"; }
    ResultadoEscaneo importar() {
        auto r = sincronizar_carpeta_cancionero(*bd_, carpeta());
        EXPECT_TRUE(r.ok());
        return r.ok() ? *r : ResultadoEscaneo{};
    }
    static void fijar_mtime(const fs::path& p, std::int64_t segundos) {
        // from_sys converts Unix seconds into the filesystem clock, so a test can set an exact
        // modification time.
        fs::last_write_time(p, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{segundos}}));
    }
    std::int64_t filas() { return entero_sql(bd_->conexion, "SELECT COUNT(*) FROM tablaturas_canciones").value_or(-1); }
};

// With no .md or .txt files, the folder receives two sample sheets, which are then imported as
// chordpro rows with source archivo_local and a stored modification time. One sample is in A; the
// other is in E and holds a '#' line and a [B7] chord.
TEST_F(Importacion, CarpetaVaciaRecibeLasMuestrasYUnaSegundaPasadaNoCambiaNada) {
    escribir_archivo(carpeta() / "notas.pdf", "x");  // otra extensión no cuenta
    auto r = importar();
    EXPECT_EQ(r.archivos_escaneados, 2u);
    EXPECT_EQ(r.canciones_nuevas, 2u);
    EXPECT_EQ(r.total_en_biblioteca, 2u);
    EXPECT_EQ(r.ruta_carpeta, carpeta().string());
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM tablaturas_canciones WHERE fuente = 'archivo_local' "
                                        "AND formato = 'chordpro' AND mtime_archivo IS NOT NULL"),
              2);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM tablaturas_canciones WHERE contenido_cifrado LIKE "
                                        "'%Intro: [A] [F#m] [D] [E] [A]%' AND tonalidad_original = 'A'"),
              1);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(*) FROM tablaturas_canciones WHERE contenido_cifrado LIKE "
                                        "'%# %' AND contenido_cifrado LIKE '%[B7]%' AND tonalidad_original = 'E'"),
              1);
    // The synced folder is saved as the directorio_cancionero setting.
    EXPECT_EQ(biblioteca::leer_configuracion(*bd_, "directorio_cancionero"), carpeta().string());

    r = importar();
    // A second pass over the untouched files must match this expected result field for field.
    EXPECT_EQ(r, (ResultadoEscaneo{carpeta().string(), 2, 0, 0, 2, 0, 2}));

    // Una hoja tocada se actualiza.
    std::vector<fs::path> archivos;
    listar_archivos_cancionero(carpeta(), archivos);
    ASSERT_EQ(archivos.size(), 2u);
    // Setting one file's time to a value other than the stored one makes the next pass update that
    // row and leave the other unchanged, still with two rows.
    fijar_mtime(archivos[0], 1600000000);
    r = importar();
    EXPECT_EQ(r.canciones_actualizadas, 1u);
    EXPECT_EQ(r.canciones_sin_cambios, 1u);
    EXPECT_EQ(filas(), 2);
}

// The file with invalid UTF-8 counts as an error, and the whitespace-only file is scanned but adds
// no row. An upper-case .TXT in a subfolder is read, and the FIFO is not among the three scanned
// files. The folder is not empty, so no samples are written.
TEST_F(Importacion, ErroresYArchivosVacios) {
    escribir_archivo(carpeta() / "malo.txt", "t\xff\xfe");
    escribir_archivo(carpeta() / "blanco.md", "  \n\t\n");
    escribir_archivo(carpeta() / "sub" / "Ana - Luna.TXT", "Am  G\nletra");
    ASSERT_EQ(::mkfifo((carpeta() / "tubo.md").c_str(), 0600), 0);  // nunca se abre
    auto r = importar();
    EXPECT_EQ(r.archivos_escaneados, 3u);
    EXPECT_EQ(r.errores, 1u);
    EXPECT_EQ(r.canciones_nuevas, 1u);
    EXPECT_EQ(filas(), 1);
    // Artist and title come from the file name, and the chord-over-lyrics body is stored as
    // lacuerda_txt.
    EXPECT_EQ(texto_sql(bd_->conexion, "SELECT artista || '|' || titulo || '|' || formato FROM tablaturas_canciones"),
              "Ana|Luna|lacuerda_txt");
}

// A link back to the folder root must neither loop nor yield duplicates, and a linked folder
// outside the root is walked: exactly Uno.md and Dos.md are found.
TEST_F(Importacion, UnBucleDeEnlacesTerminaYUnaCarpetaEnlazadaSeLee) {
    escribir_archivo(carpeta() / "a" / "Uno.md", "x");
    escribir_archivo(dir_ / "fuera" / "Dos.md", "y");
    fs::create_directory_symlink(carpeta(), carpeta() / "a" / "vuelta");
    fs::create_directory_symlink(dir_ / "fuera", carpeta() / "enlace");
    std::vector<fs::path> archivos;
    listar_archivos_cancionero(carpeta(), archivos);
    EXPECT_EQ(archivos.size(), 2u);
    EXPECT_EQ(importar().canciones_nuevas, 2u);
}

// Both files name the same title and artist, so they map to one row. The first pass adds the row
// and then updates it. Each later pass counts both files as updates, while the row count stays at
// 1.
TEST_F(Importacion, DosArchivosConElMismoTituloYArtistaCompartenFila) {
    escribir_archivo(carpeta() / "a" / "Ana - Luna.md", "uno");
    escribir_archivo(carpeta() / "b" / "Ana - Luna.txt", "dos");
    fijar_mtime(carpeta() / "a" / "Ana - Luna.md", 1600000000);
    fijar_mtime(carpeta() / "b" / "Ana - Luna.txt", 1600000100);
    auto r = importar();
    EXPECT_EQ(r.canciones_nuevas + r.canciones_actualizadas, 2u);
    EXPECT_EQ(filas(), 1);
    r = importar();
    EXPECT_EQ(r.canciones_actualizadas, 2u);
    EXPECT_EQ(filas(), 1);
}

// The title LUNA links to the track Luna Llena, so matching ignores case and accepts a partial
// title. % and _ in a title are plain characters, so 100% and Lun_ stay unlinked.
TEST_F(Importacion, EnlaceConPistaSinComodines) {
    const auto llena = pista("Luna Llena");
    pista("100 por cien");
    escribir_archivo(carpeta() / "X - LUNA.md", "x");
    escribir_archivo(carpeta() / "X - 100%.md", "y");  // "%" es una letra, no un comodín
    escribir_archivo(carpeta() / "X - Lun_.md", "z");
    importar();
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT pista_id FROM tablaturas_canciones WHERE titulo = 'LUNA'"), llena);
    EXPECT_EQ(entero_sql(bd_->conexion, "SELECT COUNT(pista_id) FROM tablaturas_canciones WHERE titulo <> 'LUNA'"),
              0);
}

// A sheet saved in the database and then written as a file maps back to the same row, since the id
// stays the same. The import switches the row to source archivo_local with the file's path and
// stores the body with the leading newline from the blank line after the header.
TEST_F(Importacion, HojaGuardadaVuelveASuFila) {
    HojaAGuardar g;
    g.titulo = "Luna";
    g.artista = "Ana";
    g.tonalidad_original = "Em";
    g.afinacion_instrumento = "E A D G B E";
    g.formato = "lacuerda_txt";
    g.contenido_cifrado = "Em   G\nla letra";
    auto id = guardar_en_cancionero(*bd_, g);
    ASSERT_TRUE(id.ok());
    fs::create_directories(carpeta());
    ASSERT_TRUE(escribir_archivo_hoja(carpeta(), {"Luna", "Ana", std::string("Em"), "E A D G B E", "lacuerda_txt"},
                                      g.contenido_cifrado)
                    .ok());
    auto r = importar();
    EXPECT_EQ(r.canciones_actualizadas, 1u);
    EXPECT_EQ(filas(), 1);
    auto fila = listar_cancionero(*bd_, std::nullopt).at(0);
    EXPECT_EQ(fila.id, *id);
    EXPECT_EQ(fila.fuente, "archivo_local");
    EXPECT_EQ(fila.ruta_archivo_origen, (carpeta() / "Ana - Luna.md").string());
    EXPECT_EQ(fila.contenido_cifrado, "\nEm   G\nla letra");
    EXPECT_EQ(fila.tonalidad_original, "Em");
}

// Syncing a missing nested path creates each directory on it and then seeds the folder with the
// two samples.
TEST_F(Importacion, CarpetaQueFaltaSeCrea) {
    const fs::path honda = dir_ / "no" / "existe";
    auto r = sincronizar_carpeta_cancionero(*bd_, honda);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(fs::is_directory(honda));
    EXPECT_EQ(r->canciones_nuevas, 2u);
}

}  // namespace
}  // namespace ridazer::musica
