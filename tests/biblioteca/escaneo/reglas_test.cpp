#include <gtest/gtest.h>
#include <sys/stat.h>

#include "biblioteca/base_datos_biblioteca.h"
#include "biblioteca/escaneo/anexos.h"
#include "biblioteca/escaneo/identificadores.h"
#include "biblioteca/util_escaneo_prueba.h"

using namespace ridazer::biblioteca;
using namespace ridazer::pruebas_escaneo;

namespace {

std::vector<const MetadatosExtraidos*> punteros(const std::vector<MetadatosExtraidos>& v) {
    std::vector<const MetadatosExtraidos*> r;
    for (const auto& m : v) r.push_back(&m);
    return r;
}

MetadatosExtraidos pista(std::string artista, std::string album = "", std::string artista_album = "") {
    MetadatosExtraidos m;
    m.artista = std::move(artista);
    m.album = std::move(album);
    m.artista_album = std::move(artista_album);
    return m;
}

}  // namespace

TEST(Identificadores, GenerarSlug) {
    const std::pair<const char*, const char*> casos[] = {
        {"", "desconocido"},         {"---", "desconocido"},   {"-a-", "a"},
        {"a -- b", "a-b"},           {"Ärmel", "armel"},       {"Café", "cafe"},
        {"Ωmega", "mega"},           {"XY/Z", "xy-z"},         {"Los Tejados  ", "los-tejados"},
        {"Ñandú", "nandu"},          {"¿?", "desconocido"},    {"Ölmühle", "olmuhle"},
        {"Çava", "ava"},             {"Cañada Gris", "canada-gris"}, {"São ø ÿ", "s-o"},
        {"Año_2000", "ano-2000"},    {"  \t", "desconocido"},  {"ÀÉÍÓÚ àéíóú", "aeiou-aeiou"},
    };
    for (const auto& [entrada, slug] : casos) EXPECT_EQ(generar_slug(entrada), slug) << entrada;
    EXPECT_EQ(id_album("canada-gris", "Sendero"), "canada-gris___sendero");
    // Nombres que solo difieren en acentos, caja, puntuación o espacios comparten id.
    EXPECT_EQ(id_album(generar_slug("Árbol Azul"), "Sendero"), id_album(generar_slug("arbol azul"), "SENDERO"));
    // La tabla cubre exactamente U+00E0..U+00FC.
    EXPECT_EQ(plegar_acentos_slug(0xDF), U'-');   // ß
    EXPECT_EQ(plegar_acentos_slug(0xE0), U'a');
    EXPECT_EQ(plegar_acentos_slug(0xE7), U'-');   // ç
    EXPECT_EQ(plegar_acentos_slug(0xF7), U'-');   // ÷
    EXPECT_EQ(plegar_acentos_slug(0xFC), U'u');
    EXPECT_EQ(plegar_acentos_slug(0xFD), U'-');   // ý
    EXPECT_EQ(plegar_acentos_slug(U'_'), U'-');
}

TEST(Identificadores, AlbumDeCarpeta) {
    struct Caso {
        const char* carpeta;
        std::vector<MetadatosExtraidos> pistas;
        const char* album;
    };
    const Caso casos[] = {
        {"/m/Artista - Disco/CD1", {pista("A")}, "Disco (CD1)"},
        {"/m/Artista - Disco/CD1", {pista("A", "cd2")}, "Disco (cd2)"},
        {"/m/Artista - Disco", {pista("A")}, "Disco"},
        {"/m/Artista - Disco", {pista("A", "Álbum Desconocido"), pista("B", "  Real  ")}, "Real"},
        {"/Música/CD1", {pista("A")}, "CD1"},  // el padre es genérico
        {"/CD1", {pista("A")}, "CD1"},         // bajo la raíz: sin nombre de padre
        {"/m/Grupo/Vol. 2", {pista("A")}, "Grupo (VOL. 2)"},
        {"/m/V.A. - Éxitos 1990", {pista("A"), pista("B")}, "Éxitos 1990"},
    };
    for (const auto& c : casos) EXPECT_EQ(album_de_carpeta(punteros(c.pistas), c.carpeta), c.album) << c.carpeta;
}

TEST(Identificadores, InterpreteDeCarpeta) {
    struct Caso {
        const char* carpeta;
        std::vector<MetadatosExtraidos> pistas;
        const char* interprete;
    };
    const Caso casos[] = {
        {"/m/Los Tejados - Sendero", {pista("Artista Desconocido")}, "Los Tejados"},
        {"/m/x", {pista("A", "", "Artista Desconocido"), pista("B", "", " Real ")}, "Real"},
        {"/m/x", {pista(" Solo "), pista("Solo")}, "Solo"},
        {"/m/Compilado", {pista("A"), pista("B")}, "Compilado"},
        {"/m/V.A. - Éxitos 1990", {pista("A"), pista("B")}, "Varios Artistas"},
        {"/m/Various Artists Hits", {pista("A"), pista("B")}, "Varios Artistas"},
        {"/m/Movie Soundtrack", {pista("A"), pista("B")}, "Varios Artistas"},
        {"/m/Música", {pista("A"), pista("B")}, "Varios Artistas"},  // nombre genérico
        {"/m/CD1", {pista("A"), pista("B")}, "Varios Artistas"},     // nombre de disco
        {"/m/Grupo - Disco", {pista("A"), pista("B")}, "Grupo"},
        {"/m/Descargas - Disco", {pista("A"), pista("B")}, "Varios Artistas"},
        {"/m/1999 - Los Tejados", {pista("Music"), pista("musica")}, "1999"},
        {"/m/Banda - Disco/CD2", {pista("Artista Desconocido")}, "Banda"},
        {"/m/Banda/(1999) - Disco", {pista("Artista Desconocido")}, "(1999)"},
        // Sin artistas: sube por las carpetas hasta un nombre con " - ".
        {"/m/Banda - Todo/1999", {pista("Artista Desconocido")}, "Banda"},
        {"/Música/Desconocidos/1999", {pista("Artista Desconocido")}, "Artista Desconocido"},
        {"/m/Banda - X/(2001) - Y/CD1", {pista("Artista Desconocido")}, "Banda"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(interprete_de_carpeta(punteros(c.pistas), c.carpeta), c.interprete) << c.carpeta;
}

TEST(Anexos, CaratulaPorNombres) {
    CarpetaTemporal tmp;
    auto carpeta = [&](const std::string& nombre, const std::vector<std::string>& archivos) {
        for (const auto& a : archivos) escribir_archivo(tmp / nombre / a, "img");
        return tmp / nombre;
    };
    // Orden de listado indiferente: front gana a cover.
    auto r = buscar_caratula_carpeta(carpeta("a", {"cover.jpg", "front.png"}));
    EXPECT_EQ(r.caratula, (tmp / "a/front.png").string());
    // Una elegida solo la sustituye una con "artboard" o "front".
    r = buscar_caratula_carpeta(carpeta("b", {"album.jpg", "folder.webp"}));
    ASSERT_TRUE(r.caratula);
    EXPECT_TRUE(*r.caratula == (tmp / "b/album.jpg").string() || *r.caratula == (tmp / "b/folder.webp").string());
    // Solo una foto del intérprete: sin carátula de la carpeta.
    r = buscar_caratula_carpeta(carpeta("c", {"artist.jpg", "notas.txt", "x.gif"}));
    EXPECT_FALSE(r.caratula);
    EXPECT_EQ(r.foto_interprete, (tmp / "c/artist.jpg").string());
    // Una imagen sin palabras conocidas vale si no hay otra.
    r = buscar_caratula_carpeta(carpeta("d", {"IMG_001.JPEG"}));
    EXPECT_EQ(r.caratula, (tmp / "d/IMG_001.JPEG").string());
    // Subcarpeta de arte: la de palabra conocida gana; si no, la primera.
    carpeta("e/Scans", {"back.jpg", "front.jpg"});
    carpeta("e", {"pista.flac"});
    r = buscar_caratula_carpeta(tmp / "e");
    EXPECT_EQ(r.caratula, (tmp / "e/Scans/front.jpg").string());
    carpeta("f/Artwork", {"back.jpg"});
    r = buscar_caratula_carpeta(tmp / "f");
    EXPECT_EQ(r.caratula, (tmp / "f/Artwork/back.jpg").string());
    // CD2 sin imágenes toma la de su carpeta padre.
    carpeta("g", {"folder.jpg"});
    carpeta("g/CD2", {"pista.flac"});
    r = buscar_caratula_carpeta(tmp / "g/CD2");
    EXPECT_EQ(r.caratula, (tmp / "g/folder.jpg").string());
    EXPECT_FALSE(buscar_caratula_carpeta(tmp / "no_existe").caratula);
}

TEST(Anexos, CaratulaIncrustadaALaCache) {
    REQUIERE_FFMPEG();
    CarpetaTemporal tmp;
    ASSERT_TRUE(generar_imagen(tmp / "tapa.png"));
    Tono t;
    t.codec = {"-c:a", "flac"};
    t.segundos = 0.2;
    ASSERT_TRUE(generar_audio(tmp / "sin.flac", t));
    t.imagen = (tmp / "tapa.png").string();
    ASSERT_TRUE(generar_audio(tmp / "con.flac", t));
    fs::path cache = tmp / "cache_revista" / "covers";
    escribir_archivo(cache / "grupo___disco.jpg", "vieja");  // se reemplaza
    auto ruta = guardar_caratula_incrustada("grupo___disco", {tmp / "sin.flac", tmp / "con.flac"}, cache);
    ASSERT_TRUE(ruta);
    EXPECT_EQ(*ruta, (cache / "grupo___disco.jpg").string());
    EXPECT_EQ(leer_archivo(*ruta), leer_archivo(tmp / "tapa.png"));
    // La misma imagen no se reescribe (el archivo sigue siendo el mismo); una
    // distinta entra por un temporal renombrado (otro archivo, nunca truncado).
    struct stat antes {}, despues {};
    ASSERT_EQ(::stat(ruta->c_str(), &antes), 0);
    ASSERT_TRUE(guardar_caratula_incrustada("grupo___disco", {tmp / "con.flac"}, cache));
    ASSERT_EQ(::stat(ruta->c_str(), &despues), 0);
    EXPECT_EQ(despues.st_ino, antes.st_ino);
    EXPECT_EQ(despues.st_mtim.tv_nsec, antes.st_mtim.tv_nsec);
    escribir_archivo(cache / "grupo___disco.jpg", "otra");
    ASSERT_EQ(::stat(ruta->c_str(), &antes), 0);
    ASSERT_TRUE(guardar_caratula_incrustada("grupo___disco", {tmp / "con.flac"}, cache));
    ASSERT_EQ(::stat(ruta->c_str(), &despues), 0);
    EXPECT_NE(despues.st_ino, antes.st_ino);
    EXPECT_EQ(leer_archivo(*ruta), leer_archivo(tmp / "tapa.png"));
    EXPECT_FALSE(guardar_caratula_incrustada("x", {tmp / "sin.flac"}, cache));
    // Una caché que no se puede crear: sin carátula, sin error.
    escribir_archivo(tmp / "archivo", "x");
    EXPECT_FALSE(guardar_caratula_incrustada("x", {tmp / "con.flac"}, tmp / "archivo" / "covers"));
}

TEST(Anexos, HistoriaDeCarpeta) {
    CarpetaTemporal tmp;
    escribir_archivo(tmp / "a/info.nfo", "diez bytes");
    EXPECT_FALSE(historia_de_carpeta(tmp / "a"));

    std::string larga(5000, 'x');
    escribir_archivo(tmp / "b/readme.txt", larga);
    auto h = historia_de_carpeta(tmp / "b");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, std::string(3000, 'x') + "\n\n[Información extraída del disco local: readme.txt]");

    // Un carácter de varios bytes que cruza la marca de 3.000 se deja entero fuera.
    escribir_archivo(tmp / "c/notas.txt", std::string(2999, 'y') + "ñ" + "zzz");
    h = historia_de_carpeta(tmp / "c");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->substr(0, h->find("\n\n")), std::string(2999, 'y'));

    // La preferida termina la pasada; la otra no, y la siguiente la sustituye.
    escribir_archivo(tmp / "d/album.nfo", "Historia del álbum preferida aquí.");
    escribir_archivo(tmp / "d/notas.txt", "Otra historia que no es la preferida.");
    h = historia_de_carpeta(tmp / "d");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->substr(0, h->find("\n\n")), "Historia del álbum preferida aquí.");

    // Se saltan hojas de sumas y CUE; bytes que no son UTF-8 pasan a blancos.
    escribir_archivo(tmp / "e/checksums.txt", "abcdefghijklmnopqrstuvwxyz0123456789");
    escribir_archivo(tmp / "e/disco.cue.txt", "abcdefghijklmnopqrstuvwxyz0123456789");
    EXPECT_FALSE(historia_de_carpeta(tmp / "e"));
    escribir_archivo(tmp / "f/x.diz", "  Canci\xF3n de cuna para el invierno  ");
    h = historia_de_carpeta(tmp / "f");
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, "Canci n de cuna para el invierno\n\n[Información extraída del disco local: x.diz]");
}

// Un archivo de más de 1 MiB se lee hasta ese tope: si el corte cae dentro
// de un carácter, la historia conserva sus letras acentuadas.
TEST(Anexos, HistoriaLargaCortadaDentroDeUnCaracter) {
    CarpetaTemporal tmp;
    constexpr std::size_t TOPE = 1 << 20;
    const std::string comienzo = "Canción de otoño para María";
    struct Caso {
        const char* que;
        std::string caracter;  // el que cruza el tope
        std::size_t dentro;    // sus bytes antes del tope
        std::string esperado;  // el comienzo de la historia
    };
    const std::vector<Caso> casos = {
        {"dos bytes, cortado tras el primero", "ñ", 1, comienzo},
        {"tres bytes, cortado tras el primero", "€", 1, comienzo},
        {"tres bytes, cortado tras el segundo", "€", 2, comienzo},
        {"cuatro bytes, cortado tras el tercero", "\xF0\x9F\x8E\xB5", 3, comienzo},
        {"cortado justo entre caracteres", "ñ", 0, comienzo},
        // Un byte malo de verdad antes del tope: sigue pasando a ASCII.
        {"un byte de 8 bits antes del corte", "\xE9", 1, "Cancion para Mar a"},
    };
    int n = 0;
    for (const auto& c : casos) {
        const fs::path carpeta = tmp / ("h" + std::to_string(n++));
        std::string texto = comienzo + " ";
        if (c.esperado != comienzo) texto = "Cancion para Mar\xED" "a ";
        texto += std::string(TOPE - c.dentro - texto.size(), 'x');
        texto += c.caracter + "y tras el tope";
        escribir_archivo(carpeta / "info.txt", texto);
        const auto h = historia_de_carpeta(carpeta);
        ASSERT_TRUE(h) << c.que;
        EXPECT_EQ(h->substr(0, c.esperado.size()), c.esperado) << c.que;
    }
}

TEST(Anexos, LetraDePista) {
    CarpetaTemporal tmp;
    escribir_archivo(tmp / "a.lrc", "[00:01.00]Hola");
    auto l = letra_de_pista(tmp / "a.flac", std::string("de la etiqueta"));
    EXPECT_EQ(l.ruta_lrc_local, (tmp / "a.lrc").string());
    EXPECT_EQ(l.letra_original, "[00:01.00]Hola");
    EXPECT_TRUE(l.lrc_sincronizado);

    escribir_archivo(tmp / "b.lrc", "  sin marcas  \n");
    l = letra_de_pista(tmp / "b.flac", std::nullopt);
    EXPECT_EQ(l.letra_original, "  sin marcas  \n");  // sin recortar
    EXPECT_FALSE(l.lrc_sincronizado);

    escribir_archivo(tmp / "c.lrc", "Canci\xF3n");  // 8 bits heredados: ruta sí, letra no
    l = letra_de_pista(tmp / "c.flac", std::string("etiqueta"));
    EXPECT_EQ(l.ruta_lrc_local, (tmp / "c.lrc").string());
    EXPECT_FALSE(l.letra_original);
    EXPECT_FALSE(l.lrc_sincronizado);

    l = letra_de_pista(tmp / "d.flac", std::string("]al revés["));
    EXPECT_FALSE(l.ruta_lrc_local);
    EXPECT_EQ(l.letra_original, "]al revés[");
    EXPECT_TRUE(l.lrc_sincronizado);
    l = letra_de_pista(tmp / "e.flac", std::nullopt);
    EXPECT_FALSE(l.letra_original);
    EXPECT_FALSE(l.lrc_sincronizado);

    EXPECT_EQ(ruta_lrc("/x/Disco.CDImage.flac"), fs::path("/x/Disco.CDImage.lrc"));
    EXPECT_EQ(ruta_lrc("/x/sin_extension"), fs::path("/x/sin_extension.lrc"));
}

TEST(Anexos, BuscarRutaCaratula) {
    CarpetaTemporal tmp;
    auto bd = abrir_base_datos(tmp / "b.db");
    ASSERT_TRUE(bd.ok());
    auto& c = bd->conexion;
    escribir_archivo(tmp / "x.jpg", "x");
    escribir_archivo(tmp / "y.jpg", "y");
    std::string sql = "INSERT INTO interpretes (id, nombre, actualizado_en) VALUES ('a', 'Los Tejados', 0), "
                      "('b', 'Otra Banda', 0); "
                      "INSERT INTO albumes (id, interprete_id, titulo, ruta_caratula) VALUES "
                      "('a___s', 'a', 'Sendero', '" + (tmp / "x.jpg").string() + "'), "
                      "('b___s', 'b', 'Sendero Largo', '" + (tmp / "y.jpg").string() + "'), "
                      "('b___f', 'b', 'Fantasma', '" + (tmp / "no_existe.jpg").string() + "');";
    ASSERT_TRUE(c.ejecutar(sql).ok());
    EXPECT_EQ(buscar_ruta_caratula(c, " los tejados ", "sendero"), (tmp / "x.jpg").string());
    EXPECT_EQ(buscar_ruta_caratula(c, "Otra", "Sendero Largo"), (tmp / "y.jpg").string());
    EXPECT_TRUE(buscar_ruta_caratula(c, "", "Sendero"));  // sin intérprete: solo el título
    // El intérprete no encaja: segunda consulta por el título solo.
    EXPECT_EQ(buscar_ruta_caratula(c, "Nadie", "Largo"), (tmp / "y.jpg").string());
    EXPECT_FALSE(buscar_ruta_caratula(c, "Otra Banda", "Fantasma"));  // el archivo no existe
    EXPECT_FALSE(buscar_ruta_caratula(c, "", "Inexistente"));
}
