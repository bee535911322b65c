#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <map>
#include <set>

#include "biblioteca/escaneo/escaneo.h"
#include "biblioteca/gestor_biblioteca_pistas.h"
#include "biblioteca/parser_cue.h"
#include "motor/precarga_ram/precarga_ram.h"
#include "lib/taglib/etiquetas_taglib.h"
#include "biblioteca/util_escaneo_prueba.h"

using namespace ridazer::biblioteca;
using namespace ridazer::pruebas_escaneo;
using ridazer::lib::sqlite::Conexion;
using ridazer::lib::sqlite::TipoColumna;

namespace {

std::optional<int64_t> entero(Conexion& c, const std::string& sql) {
    auto s = c.preparar(sql);
    if (!s) return std::nullopt;
    auto p = s->paso();
    if (!p || !*p || s->tipo(0) == TipoColumna::Nulo) return std::nullopt;
    return s->entero(0);
}

std::optional<std::string> texto(Conexion& c, const std::string& sql) {
    auto s = c.preparar(sql);
    if (!s) return std::nullopt;
    auto p = s->paso();
    if (!p || !*p || s->tipo(0) == TipoColumna::Nulo) return std::nullopt;
    return s->texto(0);
}

// Todas las filas de una consulta, columnas unidas por "|".
std::vector<std::string> filas(Conexion& c, const std::string& sql) {
    std::vector<std::string> r;
    auto s = c.preparar(sql);
    EXPECT_TRUE(s.ok()) << sql;
    if (!s) return r;
    while (true) {
        auto p = s->paso();
        if (!p || !*p) break;
        std::string fila;
        for (int i = 0; i < s->columnas(); ++i) {
            if (i) fila += "|";
            fila += s->tipo(i) == TipoColumna::Nulo ? "NULL" : s->texto(i);
        }
        r.push_back(fila);
    }
    return r;
}

std::string q(const fs::path& p) {
    std::string s = p.string(), r = "'";
    for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

void mtime_absoluto(const fs::path& p, time_t segundos) {
    struct timespec t[2] = {{segundos, 0}, {segundos, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

void fijar_mtime(const fs::path& p, int64_t segundos_atras) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(segundos_atras));
}

// Audios base hechos una vez con ffmpeg; cada prueba los copia y reetiqueta
// con TagLib, mucho más rápido que llamar a ffmpeg por archivo.
class Escaneo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!hay_ffmpeg()) return;
        base_ = new CarpetaTemporal();
        Tono t;
        t.segundos = 3.0;
        t.codec = {"-c:a", "flac"};
        ok_ = generar_audio(*base_ / "base.flac", t);
        t.segundos = 0.5;
        ok_ = ok_ && generar_audio(*base_ / "corto.flac", t);
        t.segundos = 0.5;
        t.codec = {"-c:a", "libmp3lame", "-b:a", "64k"};
        ok_ = ok_ && generar_audio(*base_ / "base.mp3", t);
        ok_ = ok_ && generar_imagen(*base_ / "tapa.png");
        t.codec = {"-c:a", "aac", "-b:a", "64k"};
        t.imagen = (*base_ / "tapa.png").string();
        ok_ = ok_ && generar_audio(*base_ / "con_tapa.m4a", t);
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    void SetUp() override {
        if (!hay_ffmpeg()) GTEST_SKIP() << "falta la orden ffmpeg para los fixtures";
        ASSERT_TRUE(ok_);
        raiz_ = tmp_ / "Música";
        fs::create_directories(raiz_);
        auto bd = abrir_base_datos(tmp_ / "b.db");
        ASSERT_TRUE(bd.ok()) << bd.error();
        bd_.emplace(std::move(bd).valor());
        opciones_.carpeta_caratulas = tmp_ / "cache_revista" / "covers";
    }

    // Copia un audio base a `destino` con estas etiquetas (formato de TagLib).
    void audio(const fs::path& destino, const std::string& base,
               const std::vector<ridazer::lib::taglib::Etiqueta>& etiquetas = {}) {
        ASSERT_TRUE(copiar_audio_etiquetado(*base_ / base, destino, etiquetas));
    }

    ResumenEscaneo escanear() {
        auto r = indexar_carpeta_raiz(*bd_, raiz_, opciones_);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? r.valor() : ResumenEscaneo{};
    }

    Conexion& c() { return bd_->conexion; }

    static inline CarpetaTemporal* base_ = nullptr;
    static inline bool ok_ = false;
    CarpetaTemporal tmp_;
    fs::path raiz_;
    std::optional<BaseDatosBiblioteca> bd_;
    OpcionesEscaneo opciones_;
};

}  // namespace

TEST_F(Escaneo, ArbolCompletoFilasIdsYContadores) {
    // Un álbum etiquetado con carátula de carpeta, historia y letra sincronizada.
    fs::path sendero = raiz_ / "Cañada Gris - Sendero";
    audio(sendero / "01 - Uno.flac", "base.flac",
          {{"TITLE", "Uno"}, {"ARTIST", "Cañada Gris"}, {"ALBUM", "Sendero"}, {"TRACKNUMBER", "1"},
           {"DATE", "2001"}, {"GENRE", "Folk"}});
    audio(sendero / "02 - Dos.mp3", "base.mp3",
          {{"TITLE", "Dos"}, {"ARTIST", "Invitada Especial"}, {"ALBUM", "Sendero"}, {"TRACKNUMBER", "2"}});
    fs::copy_file(*base_ / "tapa.png", sendero / "cover.jpg");
    escribir_archivo(sendero / "info.txt", "Grabado en una sola toma en el invierno de 2001.");
    escribir_archivo(sendero / "01 - Uno.lrc", "[00:01.00]Primera línea\n");
    fijar_mtime(sendero / "01 - Uno.lrc", 3600);
    // Sin etiquetas y con la carátula incrustada en la primera pista.
    fs::path disco = raiz_ / "Los Tejados" / "Disco Uno";
    audio(disco / "01 - Alba.m4a", "con_tapa.m4a");
    audio(disco / "02 - Ocaso.flac", "base.flac");
    // Un enlace que vuelve a la raíz: no debe dar vueltas.
    fs::create_directory_symlink(raiz_, disco / "bucle");
    // Una imagen de CD con su hoja.
    fs::path imagen = raiz_ / "Imagen CUE";
    audio(imagen / "CDImage.flac", "base.flac");
    escribir_archivo(imagen / "CDImage.cue",
             "PERFORMER \"Orquesta\"\nTITLE \"En Vivo\"\nREM DATE 1999\nFILE \"CDImage.wav\" WAVE\n"
             "  TRACK 01 AUDIO\n    TITLE \"Obertura\"\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    TITLE \"Acto\"\n    INDEX 01 00:01:00\n"
             "  TRACK 03 AUDIO\n    TITLE \"Final\"\n    INDEX 01 00:02:00\n");
    fs::create_directories(raiz_ / "Vacia");

    ResumenEscaneo r = escanear();
    EXPECT_EQ(r.analizadas, 6u);
    EXPECT_EQ(r.omitidas_por_mtime, 0u);
    EXPECT_EQ(r.actualizadas, 7u);

    const std::string s = raiz_.string();
    EXPECT_EQ(filas(c(), "SELECT ruta_archivo, album_id, interprete_id, titulo, numero_pista, formato, "
                         "sample_rate, bit_depth, offset_segundos, duracion_segundos FROM pistas ORDER BY ruta_archivo"),
              (std::vector<std::string>{
                  s + "/Cañada Gris - Sendero/01 - Uno.flac|canada-gris___sendero|canada-gris|Uno|1|FLAC|44100|16|0.0|3.0",
                  s + "/Cañada Gris - Sendero/02 - Dos.mp3|canada-gris___sendero|invitada-especial|Dos|2|MP3|44100|16|0.0|" +
                      *texto(c(), "SELECT duracion_segundos FROM pistas WHERE ruta_archivo LIKE '%Dos.mp3'"),
                  s + "/Imagen CUE/CDImage.flac#cue_01|orquesta___en-vivo|orquesta|Obertura|1|FLAC|44100|16|0.0|1.0",
                  s + "/Imagen CUE/CDImage.flac#cue_02|orquesta___en-vivo|orquesta|Acto|2|FLAC|44100|16|1.0|1.0",
                  s + "/Imagen CUE/CDImage.flac#cue_03|orquesta___en-vivo|orquesta|Final|3|FLAC|44100|16|2.0|1.0",
                  s + "/Los Tejados/Disco Uno/01 - Alba.m4a|los-tejados___disco-uno|los-tejados|Alba|1|M4A (AAC)|44100|16|0.0|" +
                      *texto(c(), "SELECT duracion_segundos FROM pistas WHERE ruta_archivo LIKE '%Alba.m4a'"),
                  s + "/Los Tejados/Disco Uno/02 - Ocaso.flac|los-tejados___disco-uno|los-tejados|Ocaso|2|FLAC|44100|16|0.0|3.0",
              }));
    EXPECT_EQ(filas(c(), "SELECT id, interprete_id, titulo, anio, genero, total_pistas FROM albumes ORDER BY id"),
              (std::vector<std::string>{"canada-gris___sendero|canada-gris|Sendero|2001|Folk|2",
                                        "los-tejados___disco-uno|los-tejados|Disco Uno|NULL|NULL|2",
                                        "orquesta___en-vivo|orquesta|En Vivo|1999|NULL|3"}));
    EXPECT_EQ(filas(c(), "SELECT id, nombre FROM interpretes ORDER BY id"),
              (std::vector<std::string>{"canada-gris|Cañada Gris", "invitada-especial|Invitada Especial",
                                        "los-tejados|Los Tejados", "orquesta|Orquesta"}));
    // Carátula de la carpeta y carátula incrustada copiada tal cual a la caché.
    EXPECT_EQ(texto(c(), "SELECT ruta_caratula FROM albumes WHERE id = 'canada-gris___sendero'"),
              (sendero / "cover.jpg").string());
    fs::path copia = opciones_.carpeta_caratulas / "los-tejados___disco-uno.jpg";
    EXPECT_EQ(texto(c(), "SELECT ruta_caratula FROM albumes WHERE id = 'los-tejados___disco-uno'"), copia.string());
    EXPECT_EQ(leer_archivo(copia), leer_archivo(*base_ / "tapa.png"));
    EXPECT_EQ(texto(c(), "SELECT historia_disco FROM albumes WHERE id = 'canada-gris___sendero'"),
              "Grabado en una sola toma en el invierno de 2001.\n\n[Información extraída del disco local: info.txt]");
    EXPECT_EQ(filas(c(), "SELECT ruta_lrc_local, letra_original, lrc_sincronizado FROM pistas WHERE titulo = 'Uno'"),
              (std::vector<std::string>{(sendero / "01 - Uno.lrc").string() + "|[00:01.00]Primera línea\n|1"}));
    // Registros de carpeta: la imagen CUE cuenta sus tres pistas; las vacías, 0.
    EXPECT_EQ(filas(c(), "SELECT ruta_carpeta, cantidad_archivos FROM carpetas_indexadas ORDER BY ruta_carpeta"),
              (std::vector<std::string>{s + "|0", s + "/Cañada Gris - Sendero|2", s + "/Imagen CUE|3",
                                        s + "/Los Tejados|0", s + "/Los Tejados/Disco Uno|2", s + "/Vacia|0"}));
    auto ids = filas(c(), "SELECT id FROM pistas ORDER BY id");

    // Segunda pasada sin cambios: solo la carpeta con hoja CUE se procesa.
    ResumenEscaneo r2 = escanear();
    EXPECT_EQ(r2.analizadas, 6u);
    EXPECT_EQ(r2.omitidas_por_mtime, 5u);
    EXPECT_EQ(r2.actualizadas, 3u);
    EXPECT_EQ(filas(c(), "SELECT id FROM pistas ORDER BY id"), ids);  // mismas filas, mismos ids
    EXPECT_EQ(*entero(c(), "SELECT total_pistas FROM albumes WHERE id = 'orquesta___en-vivo'"), 3);
}

TEST_F(Escaneo, RaizVaciaYCarpetaConHoraCero) {
    ResumenEscaneo r = escanear();
    EXPECT_EQ(r.analizadas, 1u);
    EXPECT_EQ(r.actualizadas, 0u);
    EXPECT_EQ(*entero(c(), "SELECT cantidad_archivos FROM carpetas_indexadas"), 0);
    int64_t primera = *entero(c(), "SELECT ultimo_escaneo_timestamp FROM carpetas_indexadas");
    r = escanear();
    EXPECT_EQ(r.omitidas_por_mtime, 1u);
    EXPECT_EQ(*entero(c(), "SELECT ultimo_escaneo_timestamp FROM carpetas_indexadas"), primera);

    // Una carpeta con hora 0 nunca cuenta como sin cambios.
    audio(raiz_ / "A" / "x.flac", "base.flac");
    mtime_absoluto(raiz_ / "A", 0);
    EXPECT_EQ(escanear().actualizadas, 1u);
    r = escanear();
    EXPECT_EQ(r.actualizadas, 1u);
    EXPECT_EQ(r.omitidas_por_mtime, 1u);  // solo la raíz
    EXPECT_EQ(*entero(c(), "SELECT mtime_modificacion FROM carpetas_indexadas WHERE ruta_carpeta LIKE '%/A'"), 0);
}

TEST_F(Escaneo, ImagenesDeDiscoHojasYExtensiones) {
    const std::string hoja2 =
        "FILE \"CDImage.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
    // Imagen entera, dos pistas sueltas y una hoja que nombra la imagen: la hoja manda.
    audio(raiz_ / "A" / "CDImage.flac", "base.flac");
    audio(raiz_ / "A" / "01.flac", "base.flac");
    audio(raiz_ / "A" / "02.flac", "base.flac");
    escribir_archivo(raiz_ / "A" / "x.cue", hoja2);
    // Cuatro pistas sueltas y una hoja sin "cdimage": la hoja se ignora.
    for (const char* n : {"1.flac", "2.flac", "3.flac", "4.flac"}) audio(raiz_ / "B" / n, "base.flac");
    escribir_archivo(raiz_ / "B" / "x.cue", hoja2);
    // "image" y otro archivo: el filtro dejaría uno solo, así que quedan los dos.
    audio(raiz_ / "C" / "image.flac", "base.flac");
    audio(raiz_ / "C" / "otro.flac", "base.flac");
    // Extensiones en cualquier caja; ape, mp4 y mka no se listan.
    audio(raiz_ / "D" / "a.FLAC", "base.flac");
    audio(raiz_ / "D" / "b.Mp3", "base.mp3");
    for (const char* n : {"c.ape", "d.mp4", "e.mka"}) audio(raiz_ / "D" / n, "base.flac");
    // Dos archivos y una hoja con un FILE por pista: cada pista apunta a su archivo.
    audio(raiz_ / "F" / "01.flac", "base.flac");
    audio(raiz_ / "F" / "02.flac", "base.flac");
    escribir_archivo(raiz_ / "F" / "x.cue",
             "FILE \"01.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
             "FILE \"02.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    // Título en blanco en la etiqueta y en el nombre.
    audio(raiz_ / "E" / "01 - .flac", "base.flac", {{"TITLE", "   "}, {"ARTIST", "X"}});

    ResumenEscaneo r = escanear();
    EXPECT_EQ(r.actualizadas, 2u + 4u + 2u + 2u + 2u + 1u);
    const std::string s = raiz_.string();
    EXPECT_EQ(filas(c(), "SELECT ruta_archivo, offset_segundos FROM pistas WHERE ruta_archivo LIKE " +
                             q(s + "/A/%") + " ORDER BY 1"),
              (std::vector<std::string>{s + "/A/CDImage.flac#cue_01|0.0", s + "/A/CDImage.flac#cue_02|1.0"}));
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas WHERE ruta_archivo LIKE " + q(s + "/B/%") +
                               " AND ruta_archivo NOT LIKE '%#cue_%'"),
              4);
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas WHERE ruta_archivo LIKE " + q(s + "/C/%")), 2);
    EXPECT_EQ(filas(c(), "SELECT formato FROM pistas WHERE ruta_archivo LIKE " + q(s + "/D/%") + " ORDER BY 1"),
              (std::vector<std::string>{"FLAC", "MP3"}));
    EXPECT_EQ(texto(c(), "SELECT titulo FROM pistas WHERE ruta_archivo LIKE '%/E/%'"), "Pista Sin Nombre");
    EXPECT_EQ(filas(c(), "SELECT ruta_archivo, offset_segundos, duracion_segundos FROM pistas WHERE ruta_archivo "
                         "LIKE " + q(s + "/F/%") + " ORDER BY 1"),
              (std::vector<std::string>{s + "/F/01.flac#cue_01|0.0|3.0", s + "/F/02.flac#cue_02|0.0|3.0"}));
    EXPECT_EQ(*entero(c(), "SELECT cantidad_archivos FROM carpetas_indexadas WHERE ruta_carpeta = " + q(s + "/A")), 2);

    // Las carpetas con hoja (A, B aunque no la use, y F) se procesan en cada
    // pasada; las demás se saltan.
    r = escanear();
    EXPECT_EQ(r.actualizadas, 2u + 4u + 2u);
    EXPECT_EQ(r.omitidas_por_mtime, 4u);
}

// Una hoja cuyo archivo está en una subcarpeta: sus filas no cuelgan
// directamente de la carpeta de la hoja, y cada pasada las vuelve a escribir
// sobre las mismas filas (mismos ids; cada reescritura gasta un número de
// sqlite_sequence, como siempre hizo la inserción con conflicto).
TEST_F(Escaneo, UnaHojaConSuArchivoEnUnaSubcarpetaReescribeLasMismasFilas) {
    audio(raiz_ / "H" / "sub" / "CDImage.flac", "base.flac");
    escribir_archivo(raiz_ / "H" / "x.cue",
                     "FILE \"sub/CDImage.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    EXPECT_EQ(escanear().actualizadas, 3u);  // las dos de la hoja y el archivo suelto de sub
    const auto antes = filas(c(), "SELECT id, ruta_archivo, offset_segundos FROM pistas ORDER BY id");
    ASSERT_EQ(antes.size(), 3u);
    const auto secuencia = entero(c(), "SELECT seq FROM sqlite_sequence WHERE name = 'pistas'");

    EXPECT_EQ(escanear().actualizadas, 2u);  // sólo la carpeta de la hoja
    EXPECT_EQ(filas(c(), "SELECT id, ruta_archivo, offset_segundos FROM pistas ORDER BY id"), antes);
    EXPECT_EQ(entero(c(), "SELECT seq FROM sqlite_sequence WHERE name = 'pistas'"), *secuencia + 2);
    // Una pista nueva no reutiliza los números gastados.
    audio(raiz_ / "N" / "1.flac", "base.flac");
    escanear();
    EXPECT_GE(*entero(c(), "SELECT id FROM pistas WHERE ruta_archivo LIKE '%/N/1.flac'"), *secuencia + 3);
}

TEST_F(Escaneo, UnFalloConservaLasCarpetasAnteriores) {
    // Cadena raíz/A/B/C: el recorrido en profundidad las procesa en ese orden.
    audio(raiz_ / "A" / "a.flac", "base.flac", {{"ARTIST", "Uno"}, {"ALBUM", "A"}});
    audio(raiz_ / "A" / "B" / "b.flac", "base.flac", {{"ARTIST", "Dos"}, {"ALBUM", "B"}});
    audio(raiz_ / "A" / "B" / "C" / "c.flac", "base.flac", {{"ARTIST", "Tres"}, {"ALBUM", "C"}});
    ASSERT_TRUE(c().ejecutar("CREATE TEMP TRIGGER fallo BEFORE INSERT ON pistas WHEN NEW.ruta_archivo LIKE "
                             "'%/C/c.flac' BEGIN SELECT RAISE(ABORT, 'fallo provocado'); END")
                    .ok());
    auto r = indexar_carpeta_raiz(*bd_, raiz_, opciones_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Error guardando pista: fallo provocado");
    EXPECT_EQ(filas(c(), "SELECT album_id FROM pistas ORDER BY 1"), (std::vector<std::string>{"dos___b", "uno___a"}));
    EXPECT_FALSE(entero(c(), "SELECT 1 FROM albumes WHERE id = 'tres___c'").has_value());
    EXPECT_FALSE(entero(c(), "SELECT 1 FROM interpretes WHERE id = 'tres'").has_value());
    EXPECT_FALSE(entero(c(), "SELECT 1 FROM carpetas_indexadas WHERE ruta_carpeta LIKE '%/C'").has_value());
    // La conexión no queda dentro de una transacción.
    EXPECT_TRUE(c().ejecutar("BEGIN").ok());
    EXPECT_TRUE(c().ejecutar("ROLLBACK").ok());

    // Otros textos de error.
    auto no_dir = indexar_carpeta_raiz(*bd_, raiz_ / "A" / "a.flac", opciones_);
    ASSERT_FALSE(no_dir.ok());
    EXPECT_EQ(no_dir.error(), "La ruta raíz \"" + (raiz_ / "A" / "a.flac").string() + "\" no es un directorio válido");
    ASSERT_TRUE(c().ejecutar("DROP TRIGGER fallo").ok());
    ASSERT_TRUE(c().ejecutar("CREATE TEMP TRIGGER fallo2 BEFORE INSERT ON albumes BEGIN "
                             "SELECT RAISE(ABORT, 'sin álbumes'); END")
                    .ok());
    audio(raiz_ / "A" / "B" / "C" / "d.flac", "base.flac", {{"ARTIST", "Tres"}, {"ALBUM", "C"}});
    auto r2 = indexar_carpeta_raiz(*bd_, raiz_, opciones_);
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error(), "Error guardando álbum único: sin álbumes");
}

TEST_F(Escaneo, TodasLasRaicesSumanSusContadores) {
    fs::path otra = tmp_ / "Otra";
    audio(raiz_ / "A" / "a.flac", "base.flac");
    audio(otra / "b.flac", "base.flac");
    audio(otra / "c.flac", "base.flac");
    escribir_archivo(tmp_ / "archivo", "x");
    ResumenEscaneo r =
        escanear_carpetas_musica(*bd_, {raiz_, tmp_ / "no_existe", tmp_ / "archivo", otra}, opciones_);
    EXPECT_EQ(r.analizadas, 3u);
    EXPECT_EQ(r.actualizadas, 3u);
    EXPECT_EQ(r.omitidas_por_mtime, 0u);
    r = escanear_carpetas_musica(*bd_, {raiz_, otra}, opciones_);
    EXPECT_EQ(r.analizadas, 3u);
    EXPECT_EQ(r.omitidas_por_mtime, 3u);
    EXPECT_EQ(r.actualizadas, 0u);
    r = escanear_carpetas_musica(*bd_, {}, opciones_);
    EXPECT_EQ(r.analizadas + r.omitidas_por_mtime + r.actualizadas, 0u);
}

// El escaneo nunca borra una pista: un archivo que desaparece (renombrado,
// movido, un enlace roto un rato) conserva su fila, su favorito y su análisis,
// y los recupera al volver.
TEST_F(Escaneo, UnArchivoQueDesapareceConservaSuFilaYLoGuardado) {
    fs::path a = raiz_ / "Grupo - Disco";
    audio(a / "1.flac", "base.flac", {{"TITLE", "Uno"}});
    audio(a / "2.flac", "base.flac", {{"TITLE", "Dos"}});
    audio(a / "3.flac", "base.flac", {{"TITLE", "Tres"}});
    audio(a / "x#cue_1.flac", "base.flac", {{"TITLE", "Almohadilla"}});
    escanear();
    EXPECT_EQ(*entero(c(), "SELECT total_pistas FROM albumes"), 4);
    const int64_t id_tres = *entero(c(), "SELECT id FROM pistas WHERE titulo = 'Tres'");
    const int64_t id_almohadilla = *entero(c(), "SELECT id FROM pistas WHERE titulo = 'Almohadilla'");
    ASSERT_TRUE(c().ejecutar("UPDATE pistas SET favorito = 1 WHERE titulo = 'Tres'").ok());
    ASSERT_TRUE(c().ejecutar("INSERT INTO analisis_musical (pista_id, bpm, actualizado_timestamp) VALUES (" +
                             std::to_string(id_tres) + ", 120.0, 1)")
                    .ok());
    const std::string guardado = "SELECT p.id, p.favorito, m.bpm FROM pistas p JOIN analisis_musical m "
                                 "ON m.pista_id = p.id";
    const std::vector<std::string> esperado{std::to_string(id_tres) + "|1|120.0"};

    fs::path fuera = tmp_ / "3.flac";
    fs::rename(a / "3.flac", fuera);
    ResumenEscaneo r = escanear();
    EXPECT_EQ(r.actualizadas, 3u);
    EXPECT_EQ(filas(c(), guardado), esperado);
    EXPECT_EQ(*entero(c(), "SELECT total_pistas FROM albumes"), 4);
    // Una carpeta que se queda sin audio tampoco suelta nada.
    for (const char* n : {"1.flac", "2.flac", "x#cue_1.flac"}) fs::rename(a / n, tmp_ / n);
    escribir_archivo(a / "notas.md", "x");
    escanear();
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas"), 4);
    EXPECT_EQ(filas(c(), guardado), esperado);

    // Vuelven: la misma fila (mismo id) con lo que el usuario guardó.
    for (const char* n : {"1.flac", "2.flac", "3.flac", "x#cue_1.flac"}) fs::rename(tmp_ / n, a / n);
    r = escanear();
    EXPECT_EQ(r.actualizadas, 4u);
    EXPECT_EQ(filas(c(), guardado), esperado);
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas"), 4);
    // Un archivo normal con "#cue_" en el nombre sigue siendo la misma fila.
    EXPECT_EQ(*entero(c(), "SELECT id FROM pistas WHERE titulo = 'Almohadilla'"), id_almohadilla);
}

// Los nombres de Linux son bytes: dos archivos que sólo difieren en bytes que
// no son UTF-8 dan dos filas, y la ruta guardada abre su archivo y suena.
TEST_F(Escaneo, NombresQueNoSonUtf8GuardanSusBytes) {
    const fs::path carpeta = raiz_ / std::string("Caf\xE9s");
    const fs::path e_agudo = carpeta / std::string("caf\xE9.flac");
    const fs::path e_grave = carpeta / std::string("caf\xE8.flac");
    audio(e_agudo, "corto.flac", {{"TITLE", "Agudo"}});
    audio(e_grave, "corto.flac", {{"TITLE", "Grave"}});
    audio(raiz_ / std::string("Caf\xE8s") / "otro.flac", "corto.flac", {{"TITLE", "Otra carpeta"}});
    EXPECT_EQ(escanear().actualizadas, 3u);

    EXPECT_EQ(filas(c(), "SELECT ruta_archivo FROM pistas WHERE titulo IN ('Agudo', 'Grave') ORDER BY titulo"),
              (std::vector<std::string>{e_agudo.native(), e_grave.native()}));
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM carpetas_indexadas"), 3);
    // Sin cambios, las tres carpetas se reconocen por sus bytes.
    ResumenEscaneo r = escanear();
    EXPECT_EQ(r.omitidas_por_mtime, 3u);
    EXPECT_EQ(r.actualizadas, 0u);

    // El gestor lee las rutas tal cual, y el motor decodifica cada archivo.
    auto pistas = pistas_para_reproductor(*bd_);
    ASSERT_TRUE(pistas.ok()) << pistas.error();
    ASSERT_EQ(pistas->size(), 3u);
    for (const auto& fila : *pistas) {
        auto pista = ridazer::motor::precargar_en_ram(fila.ruta_archivo, 0.0, 0.0);
        ASSERT_TRUE(pista.ok()) << fila.titulo << ": " << pista.error();
        EXPECT_GT(pista->muestras_decodificadas(), 0u) << fila.titulo;
    }
}

// Una tubería con nombre (o un socket, o un dispositivo) con nombre de hoja,
// de audio, de letra o de historia no detiene el escaneo ni a los lectores.
TEST_F(Escaneo, TuberiasConNombreNoDetienenElEscaneo) {
    fs::path a = raiz_ / "Grupo - Disco";
    audio(a / "01.flac", "corto.flac");
    fs::path b = raiz_ / "Imagen";
    escribir_archivo(b / "disco.cue",
             "FILE \"CDImage.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"Uno\"\nINDEX 01 00:00:00\n"
             "TRACK 02 AUDIO\nTITLE \"Dos\"\nINDEX 01 00:01:00\n");
    std::vector<fs::path> tuberias = {a / "x.cue", a / "y.flac", a / "01.lrc", a / "info.txt",
                                      b / "CDImage.flac", b / "CDImage.lrc"};
    for (const auto& t : tuberias) ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0) << t;

    // Si algo se quedara esperando, se lo suelta abriendo y cerrando las
    // tuberías como escritor; la prueba falla de todos modos.
    auto esperar = [&](auto tarea, const char* que) {
        auto futuro = std::async(std::launch::async, tarea);
        if (futuro.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << que << " se quedó esperando una tubería";
            while (futuro.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                for (const auto& t : tuberias) {
                    int fd = ::open(t.c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
        }
        return futuro.get();
    };
    ResumenEscaneo r = esperar([&] { return escanear(); }, "el escaneo");
    EXPECT_EQ(r.analizadas, 3u);
    EXPECT_EQ(filas(c(), "SELECT ruta_archivo FROM pistas ORDER BY 1"),
              (std::vector<std::string>{(a / "01.flac").string(), (b / "CDImage.flac").string() + "#cue_01",
                                        (b / "CDImage.flac").string() + "#cue_02"}));
    EXPECT_EQ(texto(c(), "SELECT ruta_lrc_local FROM pistas WHERE ruta_archivo LIKE '%01.flac'"), std::nullopt);

    // Los lectores sueltos también las rechazan sin esperar.
    esperar(
        [&] {
            EXPECT_FALSE(parsear_cue(a / "x.cue").has_value());
            EXPECT_FALSE(leer_cue_de_carpeta(a).has_value());
            MetadatosExtraidos m = extraer_metadatos(a / "y.flac");
            EXPECT_EQ(m.formato, "");
            EXPECT_FALSE(extraer_caratula_incrustada(a / "y.flac").has_value());
            EXPECT_FALSE(historia_de_carpeta(a).has_value());
            EXPECT_FALSE(letra_de_pista(a / "01.flac", std::nullopt).letra_original.has_value());
            return 0;
        },
        "un lector");
}

// Un COMMIT que falla al cerrar un lote no se lleva las carpetas del lote: se
// reescriben una a una, y sólo se pierde la carpeta cuya confirmación falla.
TEST_F(Escaneo, UnaConfirmacionFallidaConservaLasCarpetasAnteriores) {
    constexpr int CARPETAS = 80;  // más que un lote
    for (int i = 0; i < CARPETAS; ++i)
        audio(raiz_ / ("Grupo - Disco " + std::to_string(i)) / "1.flac", "corto.flac", {{"TITLE", "T"}});
    std::vector<fs::path> orden{raiz_};
    listar_subcarpetas(raiz_, orden);

    struct Vetos {
        int confirmaciones = 0;
        std::set<int> vetadas;
    };
    auto veto = [](void* datos) {
        auto* v = static_cast<Vetos*>(datos);
        return v->vetadas.count(++v->confirmaciones) ? 1 : 0;
    };
    // La confirmación del segundo lote falla una vez: todo queda escrito.
    Vetos una{0, {2}};
    c().al_confirmar(veto, &una);
    ResumenEscaneo r = escanear();
    EXPECT_EQ(r.actualizadas, static_cast<uint64_t>(CARPETAS));
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas"), CARPETAS);
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM carpetas_indexadas"), CARPETAS + 1);

    // Ahora falla también la reescritura de la tercera carpeta de ese lote.
    ASSERT_TRUE(c().ejecutar("DELETE FROM interpretes; DELETE FROM carpetas_indexadas").ok());
    Vetos dos{0, {2, 5}};
    c().al_confirmar(veto, &dos);
    auto fallido = indexar_carpeta_raiz(*bd_, raiz_, opciones_);
    c().al_confirmar(nullptr, nullptr);
    ASSERT_FALSE(fallido.ok());
    EXPECT_EQ(fallido.error().rfind("Error confirmando transacción SQLite: ", 0), 0u) << fallido.error();
    // Las carpetas confirmadas son un prefijo del recorrido que pasa del
    // primer lote: las del primero y las dos primeras reescritas del segundo.
    std::set<std::string> guardadas;
    for (const auto& f : filas(c(), "SELECT ruta_carpeta FROM carpetas_indexadas")) guardadas.insert(f);
    size_t prefijo = 0;
    while (prefijo < orden.size() && guardadas.count(orden[prefijo].native())) ++prefijo;
    EXPECT_EQ(prefijo, guardadas.size()) << "sólo un prefijo del recorrido queda guardado";
    EXPECT_GE(prefijo, 3u);
    EXPECT_LT(prefijo, orden.size());
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas"), static_cast<int64_t>(prefijo) - 1);
    // La conexión no queda dentro de una transacción.
    EXPECT_TRUE(c().ejecutar("BEGIN").ok());
    EXPECT_TRUE(c().ejecutar("ROLLBACK").ok());
}

TEST_F(Escaneo, UnaRaizIlegibleOVaciaNoSueltaNada) {
    fs::path montaje = tmp_ / "disco_externo";
    audio(montaje / "1.flac", "base.flac");
    audio(montaje / "Sub" / "2.flac", "base.flac");
    EXPECT_EQ(escanear_carpetas_musica(*bd_, {montaje}, opciones_).actualizadas, 2u);
    // El disco se desmonta: queda el punto de montaje vacío, o ni eso.
    fs::remove_all(montaje);
    fs::create_directories(montaje);
    escanear_carpetas_musica(*bd_, {montaje}, opciones_);
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas"), 2);
    fs::remove_all(montaje);
    escanear_carpetas_musica(*bd_, {montaje}, opciones_);
    EXPECT_EQ(*entero(c(), "SELECT COUNT(*) FROM pistas"), 2);
}

TEST_F(Escaneo, DosCarpetasDeUnMismoAlbumYRecuento) {
    // Nombres que solo difieren en acentos, caja y espacios dan un mismo id.
    audio(raiz_ / "Árbol Azul - Sendero" / "1.flac", "base.flac");
    audio(raiz_ / "Árbol Azul - Sendero" / "2.flac", "base.flac");
    audio(raiz_ / "arbol  azul - SENDERO" / "3.flac", "base.flac");
    audio(raiz_ / "Otro - Disco" / "4.flac", "base.flac");
    escanear();
    EXPECT_EQ(filas(c(), "SELECT id, total_pistas FROM albumes ORDER BY 1"),
              (std::vector<std::string>{"arbol-azul___sendero|3", "otro___disco|1"}));
    // Una pista que cambia de álbum descuenta del viejo y suma al nuevo.
    ridazer::lib::taglib::escribir_etiquetas(raiz_ / "Otro - Disco" / "4.flac", {{"ALBUM", "Sendero"},
                                                                               {"ALBUMARTIST", "Árbol Azul"}});
    fs::last_write_time(raiz_ / "Otro - Disco", fs::file_time_type::clock::now() - std::chrono::hours(2));
    escanear();
    EXPECT_EQ(filas(c(), "SELECT id, total_pistas FROM albumes ORDER BY 1"),
              (std::vector<std::string>{"arbol-azul___sendero|4"}));
}

TEST_F(Escaneo, LrcSincronizadoAnadidoOCambiadoDespues) {
    fs::path a = raiz_ / "Grupo - Disco";
    audio(a / "1.flac", "base.flac", {{"TITLE", "Uno"}, {"LYRICS", "letra llana"}});
    escanear();
    EXPECT_EQ(filas(c(), "SELECT ruta_lrc_local, letra_original, lrc_sincronizado FROM pistas"),
              (std::vector<std::string>{"NULL|letra llana|0"}));

    // Se añade un .lrc sincronizado (puede ser en el mismo segundo del escaneo).
    escribir_archivo(a / "1.lrc", "[00:01.00]Hola\n");
    escanear();
    EXPECT_EQ(filas(c(), "SELECT ruta_lrc_local, letra_original, lrc_sincronizado FROM pistas"),
              (std::vector<std::string>{(a / "1.lrc").string() + "|[00:01.00]Hola\n|1"}));
    // Corregido en su sitio, sin tocar la hora de la carpeta.
    auto hora_carpeta = fs::last_write_time(a);
    escribir_archivo(a / "1.lrc", "[00:01.00]Hola, mundo\n");
    fs::last_write_time(a, hora_carpeta);
    escanear();
    EXPECT_EQ(texto(c(), "SELECT letra_original FROM pistas"), "[00:01.00]Hola, mundo\n");
    // Un .lrc sin marcas de tiempo no sustituye una letra guardada.
    escribir_archivo(a / "1.lrc", "solo texto\n");
    escanear();
    EXPECT_EQ(texto(c(), "SELECT letra_original FROM pistas"), "[00:01.00]Hola, mundo\n");
}

// La hora de un .lrc sólo cuenta si no está en el futuro: uno fechado años
// adelante no hace releer su carpeta en cada arranque.
TEST_F(Escaneo, LrcFechadoEnElFuturoNoReleeSuCarpetaCadaVez) {
    struct Caso {
        const char* que;
        int64_t segundos_atras;  // hora del .lrc respecto de ahora
        bool releida;            // ¿relee la carpeta el escaneo siguiente?
    };
    const std::vector<Caso> casos = {
        {"anterior al último escaneo", 3600, false},
        {"dentro de un año", -365 * 86400, false},
        // El último: su carpeta se relee mientras el segundo no cambie.
        {"reescrito en su sitio tras el escaneo", 0, true},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        const fs::path a = raiz_ / ("Grupo - Disco " + std::to_string(n++));
        audio(a / "1.flac", "base.flac", {{"TITLE", "Uno"}});
        escribir_archivo(a / "1.lrc", "[00:01.00]Hola\n");
        fijar_mtime(a / "1.lrc", 7200);
        fijar_mtime(a, 7200);
        escanear();
        const auto hora_carpeta = fs::last_write_time(a);
        fijar_mtime(a / "1.lrc", c.segundos_atras);
        fs::last_write_time(a, hora_carpeta);
        // Dos arranques seguidos: el segundo tampoco relee la del futuro.
        for (int arranque = 0; arranque < (c.releida ? 1 : 2); ++arranque) {
            const ResumenEscaneo r = escanear();
            EXPECT_EQ(r.actualizadas > 0, c.releida) << "arranque " << arranque;
        }
    }
}

TEST(EscaneoCarpetas, ListarSubcarpetasSigueEnlacesSinCiclos) {
    CarpetaTemporal tmp;
    fs::create_directories(tmp / "r/a/b");
    fs::create_directories(tmp / "r/c");
    fs::create_directories(tmp / "fuera/d");
    fs::create_directory_symlink(tmp / "r", tmp / "r/a/b/arriba");   // ciclo
    fs::create_directory_symlink(tmp / "fuera", tmp / "r/c/enlace");  // enlace a otra parte
    fs::create_directory_symlink(tmp / "no_existe", tmp / "r/roto");
    std::vector<fs::path> lista;
    listar_subcarpetas(tmp / "r", lista);
    std::vector<std::string> nombres;
    for (const auto& p : lista) nombres.push_back(p.string().substr(tmp.ruta().string().size() + 1));
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(nombres, (std::vector<std::string>{"r/a", "r/a/b", "r/c", "r/c/enlace", "r/c/enlace/d"}));
    // Cada carpeta antes que las suyas.
    for (size_t i = 0; i < lista.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(lista[j].string().rfind(lista[i].string() + "/", 0) == 0);

    EXPECT_FALSE(no_es_imagen_cd("x/CDImage.flac"));
    EXPECT_FALSE(no_es_imagen_cd("x/Mi cdimage 2.wav"));
    EXPECT_FALSE(no_es_imagen_cd("x/Image.flac"));
    EXPECT_TRUE(no_es_imagen_cd("x/images.flac"));
    EXPECT_TRUE(no_es_imagen_cd("x/01.flac"));
}
