/*
 * Tests metadata extraction from audio files built three ways: ffmpeg-generated tones carrying
 * tags (`generar_audio`), empty files whose only information is their path, and FLAC byte streams
 * assembled by hand. The helpers in the anonymous namespace build FLAC metadata by hand.
 * `bloque_imagen` lays out a PICTURE payload, which is either spliced in as a block by
 * `insertar_bloques` or base64-encoded into a VORBIS_COMMENT built by `bloque_comentarios`. The
 * native FLAC header reader is also checked field by field against TagLib on shared fixtures. Each
 * test writes into its own `CarpetaTemporal`, so no test depends on another's files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include <set>

#include "biblioteca/claves_texto.h"
#include "biblioteca/extractor_metadatos.h"
#include "biblioteca/extractor_metadatos_flac.h"
#include "lib/taglib/etiquetas_taglib.h"
#include "util_escaneo_prueba.h"

using namespace ridazer::biblioteca;
using namespace ridazer::pruebas_escaneo;

namespace {

// One generated file per row; `formato` is the expected label, and `frecuencia` is both the
// expected rate and, when it is 48000, the rate passed to the generator.
struct CasoFormato {
    const char* nombre;
    std::vector<std::string> codec;
    const char* formato;
    bool sin_perdida;
    uint32_t frecuencia;
    uint32_t bits;
    bool con_disco;  // el contenedor guarda el número de disco
    bool con_artista_album;
};

// Big-endian 32-bit encoding; each `char` conversion keeps only the low 8 bits, so 0x00000300
// becomes the bytes 00 00 03 00.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Bloque PICTURE de FLAC (sin la cabecera de bloque).
std::string bloque_imagen(uint32_t tipo, const std::string& mime, const std::string& datos) {
    // Field order: picture type, MIME length, MIME, empty description length, width 8, height 8,
    // depth 24, colour count 0, data length, data. So the MIME length sits at offset 4 and the
    // data length in the 4 bytes just before the data, which the hostile-length cases below
    // overwrite.
    return be32(tipo) + be32(uint32_t(mime.size())) + mime + be32(0) + be32(8) + be32(8) + be32(24) + be32(0) +
           be32(uint32_t(datos.size())) + datos;
}

// Inserta bloques de metadatos tras STREAMINFO de un FLAC ya hecho.
std::string insertar_bloques(const std::string& flac, const std::vector<std::pair<uint8_t, std::string>>& bloques) {
    // The input must start with the FLAC marker; a mismatch only records a failure and the splice
    // still runs.
    EXPECT_EQ(flac.substr(0, 4), "fLaC");
    // Byte 4 is STREAMINFO's flag/type byte, and bytes 5..7 hold its 24-bit big-endian length.
    size_t largo_si = (uint8_t(flac[5]) << 16) | (uint8_t(flac[6]) << 8) | uint8_t(flac[7]);
    std::string cab_si = flac.substr(4, 4);
    // STREAMINFO loses its last-block bit because the new blocks now follow it.
    bool si_era_ultimo = (uint8_t(cab_si[0]) & 0x80) != 0;
    cab_si[0] = char(uint8_t(cab_si[0]) & 0x7F);
    std::string salida = "fLaC" + cab_si + flac.substr(8, largo_si);
    for (size_t i = 0; i < bloques.size(); ++i) {
        // The bit moves to the final inserted block only when STREAMINFO carried it; otherwise the
        // file's own later blocks still end the chain.
        bool ultimo = si_era_ultimo && i + 1 == bloques.size();
        uint32_t n = uint32_t(bloques[i].second.size());
        // Block header: last-block bit OR'd with the type (1 PADDING, 4 VORBIS_COMMENT, 6 PICTURE
        // as used here), then a 24-bit big-endian length.
        salida += char((ultimo ? 0x80 : 0) | bloques[i].first);
        salida += char(n >> 16);
        salida += char(n >> 8);
        salida += char(n);
        salida += bloques[i].second;
    }
    // Everything after STREAMINFO, meaning the original blocks and the audio frames, is appended
    // unchanged.
    return salida + flac.substr(8 + largo_si);
}

// Little-endian counterpart of `be32`, because Vorbis comment lengths are little-endian while FLAC
// block fields are big-endian.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Bloque VORBIS_COMMENT con estos campos "CLAVE=valor" en su orden.
std::string bloque_comentarios(const std::vector<std::string>& campos) {
    // Vendor string "prueba" (length 6), then the field count, then each field with its own length
    // prefix.
    std::string b = le32(6) + "prueba" + le32(uint32_t(campos.size()));
    for (const auto& c : campos) b += le32(uint32_t(c.size())) + c;
    return b;
}

// Standard base64 with '=' padding. For example "abcd" encodes as "YWJj" for "abc", then "d"
// (0x64, so v = 0x640000) gives indices 25 and 0, "ZA", plus two '='.
std::string base64(const std::string& bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        r += abc[(v >> 18) & 63];
        r += abc[(v >> 12) & 63];
        // The third and fourth characters become '=' when the final group has only one or two
        // input bytes.
        r += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        r += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return r;
}

}  // namespace

// The same eight tags go into every container. The track "3/12" must read as 3, the date
// "2001-05-17" as year 2001, and the disc "2/2" as 2 wherever `con_disco` is set.
TEST(ExtractorMetadatos, FormatosEtiquetasYPropiedades) {
    REQUIERE_FFMPEG();
    CarpetaTemporal tmp;
    const std::vector<std::pair<std::string, std::string>> etiquetas = {
        {"title", "Canción Uno"}, {"artist", "Cañada Gris"}, {"album", "Sendero"}, {"album_artist", "Varios"},
        {"date", "2001-05-17"},   {"genre", "Folk"},        {"track", "3/12"},    {"disc", "2/2"}};
    const std::vector<CasoFormato> casos = {
        {"a.flac", {"-c:a", "flac", "-sample_fmt", "s16"}, "FLAC", true, 44100, 16, true, true},
        {"a.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}, "MP3", false, 44100, 16, true, true},
        {"a.m4a", {"-c:a", "aac", "-b:a", "64k"}, "M4A (AAC)", false, 44100, 16, true, true},
        {"b.m4a", {"-c:a", "alac", "-sample_fmt", "s32p"}, "ALAC (M4A)", true, 44100, 24, true, true},
        {"a.ogg", {"-c:a", "libvorbis"}, "OGG", false, 44100, 16, true, true},
        {"a.opus", {"-c:a", "libopus"}, "OPUS", false, 48000, 16, true, true},
        {"a.wav", {"-c:a", "pcm_s24le"}, "WAV PCM", true, 44100, 24, false, false},
        {"b.wav", {"-c:a", "pcm_u8"}, "WAV", true, 44100, 8, false, false},
        {"c.wave", {"-c:a", "pcm_f32le", "-f", "wav"}, "WAV PCM", true, 44100, 32, false, false},
        {"a.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}, "AIFF PCM", true, 44100, 16, true, true},
        {"a.caf", {"-c:a", "pcm_s16le"}, "CAF PCM", true, 44100, 16, true, true},
        {"a.mka", {"-c:a", "flac"}, "FLAC", true, 44100, 16, true, true},
        {"a.wv", {"-c:a", "wavpack"}, "WAVPACK", true, 44100, 16, true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::path ruta = tmp / "Música" / "Otro - Nombre" / c.nombre;
        Tono t;
        t.codec = c.codec;
        t.etiquetas = etiquetas;
        t.segundos = 1.0;
        // Only the 48000 row (Opus) is generated at 48 kHz; every other row uses 44.1 kHz.
        t.frecuencia = c.frecuencia == 48000 ? 48000 : 44100;
        ASSERT_TRUE(generar_audio(ruta, t));
        MetadatosExtraidos m = extraer_metadatos(ruta);
        EXPECT_EQ(m.formato, c.formato);
        EXPECT_EQ(m.sin_perdida, c.sin_perdida);
        EXPECT_EQ(m.sample_rate, c.frecuencia);
        EXPECT_EQ(m.bits_per_sample, c.bits);
        EXPECT_EQ(m.canales, 2);
        // The decoded duration may differ from the requested 1 s by up to 80 ms.
        EXPECT_NEAR(m.duracion_segundos, 1.0, 0.08);
        EXPECT_EQ(m.titulo, "Canción Uno");
        EXPECT_EQ(m.artista, "Cañada Gris");
        EXPECT_EQ(m.album, "Sendero");
        EXPECT_EQ(m.genero, "Folk");
        EXPECT_EQ(m.numero_pista, 3u);
        // The WAV rows expect no disc number and an empty album artist, while every other
        // container keeps both.
        EXPECT_EQ(m.numero_disco, c.con_disco ? 2u : 0u);
        EXPECT_EQ(m.artista_album, c.con_artista_album ? "Varios" : "");
        EXPECT_EQ(m.anio, 2001);
    }
}

// Empty files cannot be probed, so track, title, artist and album come only from the path. For
// example "1999 - Canción.flac" gives track 19 and title "Canción", and the grandparent "Grupo"
// supplies both artist and album.
TEST(ExtractorMetadatos, NombresDeArchivoYCarpetasSinEtiquetas) {
    // Archivos vacíos: no se pueden sondear, así que todo sale de los nombres.
    struct Caso {
        const char* ruta;
        uint32_t pista;
        const char* titulo;
        const char* artista;
        const char* album;
    };
    // Disc folders such as CD1 and CD2 are appended to the album in parentheses, a year-prefixed
    // album folder loses its "1975 - ", and a generic parent such as "Music" yields the
    // unknown-artist and unknown-album defaults.
    const Caso casos[] = {
        {"Música/Intérprete/Álbum/01 - Intro.flac", 1, "Intro", "Intérprete", "Álbum"},
        {"Música/Otra/05. Artista - Canción.flac", 5, "Canción", "Artista", "Otra"},
        {"Música/Grupo/1999 - Canción.flac", 19, "Canción", "Grupo", "Grupo"},
        {"Música/Grupo/01 - .flac", 1, "", "Grupo", "Grupo"},
        {"Música/Grupo/07.flac", 0, "07", "Grupo", "Grupo"},
        {"Música/Artista - Álbum/CD2/pista.flac", 0, "pista", "Artista", "Álbum (CD2)"},
        {"Música/Artista/1975 - Álbum/pista.flac", 0, "pista", "Artista", "Álbum"},
        {"Music/suelta.mp3", 0, "suelta", "Artista Desconocido", "Álbum Desconocido"},
        {"Música/Grupo/03 Solo.ogg", 3, "Solo", "Grupo", "Grupo"},
        {"Música/Grupo/12-Uno - Dos - Tres.ogg", 12, "Tres", "12-Uno", "Grupo"},
        {"Música/Grupo/12- Uno - Dos.ogg", 12, "Dos", "Uno", "Grupo"},
        {"Música/(1999) - Disco/CD1/x.wav", 0, "x", "(1999) - Disco", "Disco (CD1)"},
    };
    CarpetaTemporal tmp;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ruta);
        fs::path ruta = tmp / c.ruta;
        escribir_archivo(ruta, "");
        MetadatosExtraidos m = extraer_metadatos(ruta);
        EXPECT_EQ(m.numero_pista, c.pista);
        EXPECT_EQ(m.titulo, c.titulo);
        EXPECT_EQ(m.artista, c.artista);
        EXPECT_EQ(m.album, c.album);
        // An unprobeable file gets the fixed 210 s default duration, an empty format and lossless
        // false.
        EXPECT_EQ(m.duracion_segundos, 210.0);
        EXPECT_EQ(m.formato, "");
        EXPECT_FALSE(m.sin_perdida);
    }
}

// Defaults depend on the extension: ".dsf" yields 2822400 Hz and 1 bit, ".flac" yields 44100 Hz
// and 16 bits. A missing file still takes its artist from the parent folder, and a bare filename
// falls back to both "Desconocido" defaults.
TEST(ExtractorMetadatos, ValoresPorDefectoDeArchivoIlegible) {
    CarpetaTemporal tmp;
    escribir_archivo(tmp / "Música/X/a.dsf", "no es audio");
    MetadatosExtraidos dsd = extraer_metadatos(tmp / "Música/X/a.dsf");
    EXPECT_EQ(dsd.sample_rate, 2822400u);
    EXPECT_EQ(dsd.bits_per_sample, 1u);
    EXPECT_EQ(dsd.formato, "");
    EXPECT_EQ(dsd.duracion_segundos, 210.0);
    // Un archivo que no existe también da un registro completo.
    MetadatosExtraidos nada = extraer_metadatos(tmp / "Música/No Existe/b.flac");
    EXPECT_EQ(nada.sample_rate, 44100u);
    EXPECT_EQ(nada.bits_per_sample, 16u);
    EXPECT_EQ(nada.artista, "No Existe");
    EXPECT_EQ(nada.titulo, "b");
    MetadatosExtraidos suelto = extraer_metadatos("sin_carpeta.flac");
    EXPECT_EQ(suelto.artista, "Artista Desconocido");
    EXPECT_EQ(suelto.album, "Álbum Desconocido");
}

// All calls act on one record, so each expectation depends on the calls before it.
TEST(ExtractorMetadatos, MapearEtiqueta) {
    MetadatosExtraidos m;
    mapear_etiqueta(m, "album", "Sendero");
    // An album value that reads as a gain figure is ignored, as is one that is blank after
    // trimming.
    mapear_etiqueta(m, "album", "-6.50 dB");  // no cambia el álbum
    EXPECT_EQ(m.album, "Sendero");
    mapear_etiqueta(m, "album", "  ");  // vacío tras recortar: nada
    EXPECT_EQ(m.album, "Sendero");

    mapear_etiqueta(m, "date", "2001-05-17");
    EXPECT_EQ(m.fecha, "2001-05-17");
    EXPECT_EQ(m.anio, 2001);
    // "17/05/2001" sets the year to 1705, showing that the leading digits are taken, not the last
    // four.
    mapear_etiqueta(m, "date", "17/05/2001");
    EXPECT_EQ(m.anio, 1705);
    // "'01" still replaces the date string, but without a parsable year it leaves `anio` at 1705.
    mapear_etiqueta(m, "year", "'01");
    EXPECT_EQ(m.fecha, "'01");
    EXPECT_EQ(m.anio, 1705);

    mapear_etiqueta(m, "artist", "Primero");
    // The first artist value wins, and sort-name tags never overwrite the name.
    mapear_etiqueta(m, "artist", "Segundo");  // solo llena un artista vacío
    mapear_etiqueta(m, "artistsort", "Primero, El");
    EXPECT_EQ(m.artista, "Primero");
    mapear_etiqueta(m, "albumartist", "Los Tejados");
    mapear_etiqueta(m, "albumartistsort", "Tejados, Los");
    EXPECT_EQ(m.artista_album, "Los Tejados");
    // Los identificadores MusicBrainz no son nombres.
    mapear_etiqueta(m, "musicbrainz_albumid", "5b11f4ce-a62d-471e-81fc-a69a8278c7da");
    mapear_etiqueta(m, "musicbrainz_albumartistid", "5b11f4ce-a62d-471e-81fc-a69a8278c7db");
    EXPECT_EQ(m.album, "Sendero");
    EXPECT_EQ(m.artista_album, "Los Tejados");

    mapear_etiqueta(m, "title", "Uno");
    mapear_etiqueta(m, "titlesort", "Dos");
    EXPECT_EQ(m.titulo, "Uno");
    // "07 de 12" gives 7, "A1" leaves the disc at 0, and "2/3" then gives 2.
    mapear_etiqueta(m, "tracknumber", "07 de 12");
    mapear_etiqueta(m, "discnumber", "A1");  // no es número: nada
    EXPECT_EQ(m.numero_pista, 7u);
    EXPECT_EQ(m.numero_disco, 0u);
    mapear_etiqueta(m, "disc", "2/3");
    EXPECT_EQ(m.numero_disco, 2u);

    // ReplayGain values keep their leading number. "1.2.3" is rejected outright, and the key
    // without underscores is not treated as ReplayGain at all.
    mapear_etiqueta(m, "replaygain_track_gain", "-7.25 dB");
    mapear_etiqueta(m, "replaygain_album_gain", "+3.1 dB");
    mapear_etiqueta(m, "replaygain_track_peak", "0.98 (peak)");
    mapear_etiqueta(m, "replaygain_album_peak", "1.2.3");  // no es un número: nada
    mapear_etiqueta(m, "replaygaintrackgain", "-1 dB");   // sin guiones bajos no es ReplayGain
    EXPECT_FLOAT_EQ(*m.ganancia_pista_db, -7.25f);
    EXPECT_FLOAT_EQ(*m.ganancia_album_db, 3.1f);
    EXPECT_FLOAT_EQ(*m.pico_pista, 0.98f);
    EXPECT_FALSE(m.pico_album.has_value());

    // The BPM value keeps its leading number ("120 BPM" gives 120), unsynced lyrics are trimmed,
    // and "comment" feeds none of the checked fields.
    mapear_etiqueta(m, "bpm", "120 BPM");
    EXPECT_FLOAT_EQ(*m.bpm, 120.0f);
    mapear_etiqueta(m, "initialkey", "Am");
    mapear_etiqueta(m, "unsyncedlyrics", " La letra ");
    mapear_etiqueta(m, "genre", "Rock");
    mapear_etiqueta(m, "comment", "ignorada");
    EXPECT_EQ(m.tonalidad, "Am");
    EXPECT_EQ(m.letra, "La letra");
    EXPECT_EQ(m.genero, "Rock");
}

// A disc folder needs a disc word followed by a numeral, with optional space or dot. A generic
// folder is blank, a known music or download name in any case, a drive letter, or a path-like
// name.
TEST(ExtractorMetadatos, PruebasDeNombresDeCarpeta) {
    for (const char* n : {"CD1", "cd 02", "Disc 3", "Disco 1", "Vol. 2", "disc1of2", " CD3 "})
        EXPECT_TRUE(es_carpeta_disco(n)) << n;
    for (const char* n : {"Disc One", "Volumen 1", "CDs", "c", "", "Vol"}) EXPECT_FALSE(es_carpeta_disco(n)) << n;
    for (const char* n : {"", "  ", "MP3", "Música", "descargas", "Downloads", "D:", "/x", "\\x", " Music "})
        EXPECT_TRUE(es_carpeta_generica(n)) << n;
    for (const char* n : {"Intérprete", "musicas", "CD1"}) EXPECT_FALSE(es_carpeta_generica(n)) << n;
    // A leading four-digit year plus separator is stripped. "19999" is five bytes, so the rule
    // does not apply, and when nothing would remain the trimmed whole name is kept.
    EXPECT_EQ(limpiar_nombre_artista("  1999 - Los Tejados "), "Los Tejados");
    EXPECT_EQ(limpiar_nombre_artista("2001_._Grupo"), "Grupo");
    EXPECT_EQ(limpiar_nombre_artista("19999"), "19999");      // 5 bytes: sin regla del año
    EXPECT_EQ(limpiar_nombre_artista("1999 - "), "1999 -");   // resto vacío: el nombre entero
    EXPECT_EQ(limpiar_nombre_artista("Cañada Gris"), "Cañada Gris");
}

// Las reglas que dependen del orden (el primer "artist" llena el intérprete,
// la última fecha o año manda) ven las etiquetas en el orden del archivo.
TEST(ExtractorMetadatos, ElOrdenDelArchivoDecideLasReglas) {
    REQUIERE_FFMPEG();
    CarpetaTemporal tmp;
    struct Formato {
        const char* extension;
        std::vector<std::string> codec;
    };
    const Formato formatos[] = {{"flac", {"-c:a", "flac"}},
                                {"ogg", {"-c:a", "libvorbis"}},
                                {"opus", {"-c:a", "libopus", "-b:a", "32k"}},
                                {"mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}}};
    struct Orden {
        const char* nombre;
        std::vector<std::pair<std::string, std::string>> etiquetas;
        const char* artista;
        int32_t anio;
    };
    // The two rows hold the same values in opposite order: whichever of "artists"/"artist" comes
    // first supplies the artist, and the later of "date"/"year" supplies the year.
    const Orden ordenes[] = {
        {"artists y date primero",
         {{"artists", "Primero"}, {"artist", "Segundo"}, {"date", "2001"}, {"year", "1999"}}, "Primero", 1999},
        {"artist y year primero",
         {{"artist", "Segundo"}, {"artists", "Primero"}, {"year", "1999"}, {"date", "2001"}}, "Segundo", 2001},
    };
    for (const auto& f : formatos)
        for (const auto& o : ordenes) {
            SCOPED_TRACE(std::string(f.extension) + ": " + o.nombre);
            Tono t;
            t.codec = f.codec;
            t.frecuencia = 48000;
            t.segundos = 0.3;
            t.etiquetas = o.etiquetas;
            const fs::path archivo = tmp / (std::string(o.nombre) + "." + f.extension);
            ASSERT_TRUE(generar_audio(archivo, t));
            MetadatosExtraidos m = extraer_metadatos(archivo);
            EXPECT_EQ(m.artista, o.artista);
            EXPECT_EQ(m.anio, o.anio);
            // The winning tag is a bare year, so the stored date string equals that year's digits.
            EXPECT_EQ(m.fecha, std::to_string(o.anio));
        }
}

TEST(ExtractorMetadatos, CaratulaIncrustadaFlacPorLaViaRapida) {
    REQUIERE_FFMPEG();
    CarpetaTemporal tmp;
    Tono t;
    t.codec = {"-c:a", "flac"};
    t.segundos = 0.2;
    ASSERT_TRUE(generar_audio(tmp / "base.flac", t));
    const std::string base = leer_archivo(tmp / "base.flac");
    std::string trasera(300, '\0');
    // Byte i is i*7 truncated to 8 bits, so the image contains zeros and high bytes that would
    // break any string-terminated copy.
    for (size_t i = 0; i < trasera.size(); ++i) trasera[i] = char(i * 7);
    const std::string delantera = "\x89PNG delantera";

    // La primera imagen PICTURE, aunque sea la contraportada (tipo 4).
    escribir_archivo(tmp / "dos.flac", insertar_bloques(base, {{1, std::string(10, 'p')},
                                                       {6, bloque_imagen(4, "image/jpeg", trasera)},
                                                       {6, bloque_imagen(3, "image/png", delantera)}}));
    // The first PICTURE block is returned even though it is type 4 and a PADDING block comes
    // before it; picture type is not ranked.
    auto img = extraer_caratula_incrustada(tmp / "dos.flac");
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(std::string(img->begin(), img->end()), trasera);

    // Sin bloque PICTURE: nada.
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "base.flac").has_value());

    // Una carátula sólo en un comentario METADATA_BLOCK_PICTURE (la forma de
    // Ogg, también usada en FLAC) se encuentra; un bloque PICTURE manda sobre ella.
    const std::string comentario = bloque_comentarios(
        {"TITLE=Con tapa", "METADATA_BLOCK_PICTURE=" + base64(bloque_imagen(3, "image/png", delantera))});
    // The cover here exists only as a base64 `METADATA_BLOCK_PICTURE` field inside the comment
    // block.
    escribir_archivo(tmp / "comentario.flac", insertar_bloques(base, {{4, comentario}}));
    img = extraer_caratula_incrustada(tmp / "comentario.flac");
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(std::string(img->begin(), img->end()), delantera);
    // The header reader flags the comment picture as an image, drops that field from the comment
    // list, and lowercases the remaining keys.
    auto cabeceras = leer_cabeceras_flac(tmp / "comentario.flac");
    ASSERT_TRUE(cabeceras.has_value());
    EXPECT_TRUE(cabeceras->con_imagen);
    EXPECT_EQ(cabeceras->comentarios, (std::vector<std::pair<std::string, std::string>>{{"title", "Con tapa"}}));
    // A real PICTURE block wins even though it comes after the comment that carries a picture.
    escribir_archivo(tmp / "ambas.flac",
             insertar_bloques(base, {{4, comentario}, {6, bloque_imagen(4, "image/jpeg", trasera)}}));
    img = extraer_caratula_incrustada(tmp / "ambas.flac");
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(std::string(img->begin(), img->end()), trasera);
    // Un comentario con base64 roto no da imagen.
    escribir_archivo(tmp / "roto.flac", insertar_bloques(base, {{4, bloque_comentarios({"METADATA_BLOCK_PICTURE=@@@"})}}));
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "roto.flac").has_value());

    // Longitudes hostiles: la del MIME desborda un cálculo de 32 bits y la de
    // los datos se sale del bloque. Ninguna lectura fuera de límites, y nada.
    std::string malo = bloque_imagen(3, "image/png", delantera);
    // Offset 4 is the MIME length field, set here to 0xFFFFFFF0.
    std::memcpy(malo.data() + 4, be32(0xFFFFFFF0).data(), 4);
    escribir_archivo(tmp / "malo1.flac", insertar_bloques(base, {{6, malo}}));
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "malo1.flac").has_value());
    std::string malo2 = bloque_imagen(3, "image/png", delantera);
    // The data-length field sits four bytes before the data and is set to 0xFFFFFFFF, far past the
    // block's end.
    std::memcpy(malo2.data() + malo2.size() - delantera.size() - 4, be32(0xFFFFFFFF).data(), 4);
    escribir_archivo(tmp / "malo2.flac", insertar_bloques(base, {{6, malo2}}));
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "malo2.flac").has_value());
    std::string corto = "\0\0\0\3\0\0";
    // A PICTURE block too short for its fixed fields.
    escribir_archivo(tmp / "malo3.flac", insertar_bloques(base, {{6, corto}}));
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "malo3.flac").has_value());
    // Un archivo cortado a mitad de los bloques.
    escribir_archivo(tmp / "cortado.flac", insertar_bloques(base, {{6, bloque_imagen(3, "x", trasera)}}).substr(0, 60));
    // STREAMINFO takes 4 + 4 + 34 = 42 bytes, so a cut at 60 falls 18 bytes into the PICTURE
    // block; a missing file also yields nothing.
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "cortado.flac").has_value());
    EXPECT_FALSE(extraer_caratula_incrustada(tmp / "no_existe.flac").has_value());
}

// Covers embedded by ffmpeg in ID3v2.3 MP3, MP4 and FLAC, and one stored as a Matroska attachment,
// must come back byte for byte as the source PNG.
TEST(ExtractorMetadatos, CaratulaIncrustadaDeOtrosContenedores) {
    REQUIERE_FFMPEG();
    CarpetaTemporal tmp;
    ASSERT_TRUE(generar_imagen(tmp / "tapa.png"));
    const std::string png = leer_archivo(tmp / "tapa.png");
    ASSERT_FALSE(png.empty());
    struct Caso {
        const char* nombre;
        std::vector<std::string> codec;
        bool adjunto;  // Matroska guarda la carátula como archivo adjunto
    };
    const std::string tapa = (tmp / "tapa.png").string();
    const Caso casos[] = {
        {"a.mp3", {"-c:a", "libmp3lame", "-id3v2_version", "3"}, false},
        {"a.m4a", {"-c:a", "aac"}, false},
        {"a.flac", {"-c:a", "flac"}, false},
        {"a.mka",
         {"-c:a", "flac", "-attach", tapa, "-metadata:s:t", "mimetype=image/png", "-metadata:s:t",
          "filename=cover.png"},
         true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Tono t;
        t.codec = c.codec;
        t.segundos = 0.2;
        // The Matroska row carries its image through the codec arguments (`-attach`), so
        // `t.imagen` stays unset there.
        if (!c.adjunto) t.imagen = tapa;
        ASSERT_TRUE(generar_audio(tmp / c.nombre, t));
        auto img = extraer_caratula_incrustada(tmp / c.nombre);
        ASSERT_TRUE(img.has_value());
        EXPECT_EQ(std::string(img->begin(), img->end()), png);
    }
}

TEST(ExtractorMetadatos, NombresDesdeLaHojaCueDeLaCarpeta) {
    CarpetaTemporal tmp;
    fs::path carpeta = tmp / "Música" / "Orquesta" / "Concierto";
    escribir_archivo(carpeta / "CDImage.cue",
             "PERFORMER \"Orquesta\"\nTITLE \"En Vivo\"\nFILE \"CDImage.flac\" WAVE\n"
             "  TRACK 01 AUDIO\n    TITLE \"Obertura\"\n    PERFORMER \"Solista\"\n    INDEX 01 00:00:00\n"
             "  TRACK 02 AUDIO\n    TITLE \"Track 02\"\n    INDEX 01 00:10:00\n");
    struct Caso {
        const char* archivo;
        uint32_t pista;
        const char* titulo;
    };
    // Each file takes only its track number from its name; title, artist and album can come from
    // the cue sheet in the same folder.
    const Caso casos[] = {
        {"Track 01.flac", 1, "Obertura"},   // título genérico: el de la hoja
        {"02.flac", 2, "02"},               // la hoja dice "Track 02": no se toma
        {"sin numero.flac", 0, "En Vivo"},  // sin dígitos: el álbum de la hoja
        {"99.flac", 99, "99"},              // ninguna pista con ese número
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.archivo);
        escribir_archivo(carpeta / c.archivo, "");
        MetadatosExtraidos m = extraer_metadatos(carpeta / c.archivo);
        EXPECT_EQ(m.numero_pista, c.pista);
        EXPECT_EQ(m.titulo, c.titulo);
        // The sheet's top-level PERFORMER wins over track 1's "Solista".
        EXPECT_EQ(m.artista, "Orquesta");  // el de la hoja llega antes que el de la pista
        EXPECT_EQ(m.album, "En Vivo");
    }
}

// La lectura directa de cabeceras FLAC da lo mismo que TagLib, y deja a TagLib
// lo que no es corriente.
TEST(ExtractorMetadatos, CabecerasFlacComoTagLib) {
    // Every fixture whose name starts with "faulty" must make the native reader fail; TagLib's
    // result for those is not checked.
    const fs::path dir = fs::path(RIDAZER_FIXTURES) / "flac";
    int comparados = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".flac") continue;
        SCOPED_TRACE(e.path().filename().string());
        auto nativo = leer_cabeceras_flac(e.path());
        auto taglib = ridazer::lib::taglib::leer_archivo(e.path());
        if (e.path().filename().string().rfind("faulty", 0) == 0) {
            EXPECT_FALSE(nativo.has_value());
            continue;
        }
        ASSERT_TRUE(nativo.has_value());
        ASSERT_TRUE(taglib.has_value());
        EXPECT_EQ(nativo->sample_rate, taglib->sample_rate);
        EXPECT_EQ(nativo->canales, taglib->canales);
        EXPECT_EQ(nativo->bits_por_muestra, taglib->bits_por_muestra);
        // The native duration is sample count divided by rate and must equal TagLib's duration
        // exactly.
        EXPECT_DOUBLE_EQ(static_cast<double>(nativo->muestras) / nativo->sample_rate, *taglib->duracion_segundos);
        EXPECT_EQ(nativo->con_imagen, taglib->con_imagen);
        std::multiset<std::pair<std::string, std::string>> a, b;
        for (const auto& [k, v] : nativo->comentarios) a.insert({k, v});
        // TagLib keys are lowercased to match the native output; a multiset ignores order but
        // still counts duplicate pairs.
        for (const auto& t : taglib->etiquetas) b.insert({minusculas(t.clave), t.valor});
        EXPECT_EQ(a, b);
        ++comparados;
    }
    // Requiring at least five comparisons keeps an empty or missing fixture folder from passing
    // silently.
    EXPECT_GE(comparados, 5);

    // Con un ID3v2 delante el camino directo salta la etiqueta y lo avisa (sus
    // etiquetas las lee TagLib).
    CarpetaTemporal tmp;
    std::string flac = leer_archivo(dir / "subset-23_-_8_bit_per_sample.flac");
    // Ten-byte ID3v2.3 header with a zero size field placed before the FLAC marker.
    escribir_archivo(tmp / "id3.flac", std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + flac);
    auto con_id3 = leer_cabeceras_flac(tmp / "id3.flac");
    ASSERT_TRUE(con_id3.has_value());
    EXPECT_TRUE(con_id3->con_id3v2);
    EXPECT_EQ(con_id3->sample_rate, leer_cabeceras_flac(dir / "subset-23_-_8_bit_per_sample.flac")->sample_rate);
    // The full extraction still labels the file FLAC when an ID3v2 tag comes first.
    EXPECT_EQ(extraer_metadatos(tmp / "id3.flac").formato, "FLAC");
}

// Los bloques que quedan lejos del comienzo del archivo (tras un relleno
// grande, o más largos que una lectura) se leen igual que TagLib, y la hora
// del archivo sale de la misma apertura.
TEST(ExtractorMetadatos, CabecerasFlacLejosDelComienzo) {
    CarpetaTemporal tmp;
    const std::string base = leer_archivo(fs::path(RIDAZER_FIXTURES) / "flac" / "subset-23_-_8_bit_per_sample.flac");
    const std::string imagen = bloque_imagen(3, "image/png", std::string(2000, 'i'));
    struct Caso {
        size_t relleno;    // bytes de un bloque PADDING antes de los comentarios
        size_t valor;      // largo del valor del comentario
        bool con_imagen;   // un bloque PICTURE al final
    };
    // The rows pair padding sizes with comment lengths up to 70000 bytes, some also ending with a
    // 2000-byte image.
    const Caso casos[] = {{0, 10, false},   {900, 300, true},   {1010, 10, false},
                          {4000, 200, true}, {4090, 5000, true}, {20000, 70000, false}};
    int n = 0;
    for (const auto& caso : casos) {
        SCOPED_TRACE(::testing::Message() << "relleno " << caso.relleno << ", valor " << caso.valor);
        std::vector<std::pair<uint8_t, std::string>> bloques;
        // A zero-filled PADDING block pushes the comments further from the start of the file.
        if (caso.relleno) bloques.push_back({1, std::string(caso.relleno, '\0')});
        bloques.push_back({4, bloque_comentarios({"TITLE=" + std::string(caso.valor, 't'), "ARTIST=Lejos"})});
        if (caso.con_imagen) bloques.push_back({6, imagen});
        const fs::path archivo = tmp / ("lejos" + std::to_string(n++) + ".flac");
        escribir_archivo(archivo, insertar_bloques(base, bloques));

        auto nativo = leer_cabeceras_flac(archivo);
        auto taglib = ridazer::lib::taglib::leer_archivo(archivo);
        ASSERT_TRUE(nativo.has_value());
        ASSERT_TRUE(taglib.has_value());
        EXPECT_EQ(nativo->sample_rate, taglib->sample_rate);
        EXPECT_EQ(nativo->con_imagen, caso.con_imagen);
        EXPECT_EQ(nativo->comentarios, (std::vector<std::pair<std::string, std::string>>{
                                           {"title", std::string(caso.valor, 't')}, {"artist", "Lejos"}}));
        struct stat st {};
        ASSERT_EQ(::stat(archivo.c_str(), &st), 0);
        // The reader's modification time must match `stat`'s seconds for the same file.
        EXPECT_EQ(nativo->mtime_segundos, st.st_mtim.tv_sec);

        bool puede = false;
        std::optional<int64_t> mtime;
        // In these cases the boolean out-parameter comes back true exactly when a PICTURE block
        // was written, and the fourth argument receives the file time.
        MetadatosExtraidos m = extraer_metadatos(archivo, puede, nullptr, &mtime);
        EXPECT_EQ(m.artista, "Lejos");
        EXPECT_EQ(puede, caso.con_imagen);
        EXPECT_EQ(mtime, std::optional<int64_t>(st.st_mtim.tv_sec));
    }
    // Sin la vía rápida (otro contenedor, o ningún archivo) la hora queda vacía.
    bool puede = false;
    // Starting at 7 proves the call clears the time rather than just leaving it unset.
    std::optional<int64_t> mtime = 7;
    extraer_metadatos(tmp / "no_existe.flac", puede, nullptr, &mtime);
    EXPECT_FALSE(mtime.has_value());
}
