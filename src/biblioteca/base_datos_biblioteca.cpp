#include "biblioteca/base_datos_biblioteca.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

namespace ridazer::biblioteca {

using comun::Fallo;
using comun::Resultado;
namespace fs = std::filesystem;

namespace {

// WAL journal with NORMAL sync, a cache_size whose negative value is in KiB (about 64 MB),
// in-memory temp storage and a 5000 ms busy wait. foreign_keys is a per-connection setting, so it
// must be set on every opening for the schema's ON DELETE CASCADE / SET NULL rules to act.
constexpr std::array<const char*, 6> PRAGMAS = {
    "PRAGMA journal_mode = WAL;",      "PRAGMA synchronous = NORMAL;", "PRAGMA cache_size = -64000;",
    "PRAGMA foreign_keys = ON;",       "PRAGMA temp_store = MEMORY;",  "PRAGMA busy_timeout = 5000;",
};

// Las columnas que añade una migración no figuran aquí: la migración las
// agrega detrás de las creadas, en el orden de la lista de migraciones.
constexpr const char* ESQUEMA = R"SQL(
CREATE TABLE IF NOT EXISTS carpetas_indexadas (
    ruta_carpeta TEXT PRIMARY KEY,
    mtime_modificacion INTEGER NOT NULL,
    cantidad_archivos INTEGER NOT NULL,
    ultimo_escaneo_timestamp INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS interpretes (
    id TEXT PRIMARY KEY,
    nombre TEXT NOT NULL UNIQUE,
    pais TEXT,
    idioma TEXT,
    genero_principal TEXT,
    biografia TEXT,
    foto_local TEXT,
    foto_url TEXT,
    actualizado_en INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS albumes (
    id TEXT PRIMARY KEY,
    interprete_id TEXT NOT NULL,
    titulo TEXT NOT NULL,
    anio INTEGER,
    genero TEXT,
    discografica TEXT,
    total_pistas INTEGER DEFAULT 0,
    ruta_caratula TEXT,
    caratula_url TEXT,
    historia_disco TEXT,
    mb_album_id TEXT,
    FOREIGN KEY (interprete_id) REFERENCES interpretes(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS pistas (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    album_id TEXT NOT NULL,
    interprete_id TEXT NOT NULL,
    titulo TEXT NOT NULL,
    numero_pista INTEGER DEFAULT 1,
    numero_disco INTEGER DEFAULT 1,
    duracion_segundos REAL NOT NULL,
    ruta_archivo TEXT UNIQUE NOT NULL,
    formato TEXT NOT NULL,
    sample_rate INTEGER NOT NULL,
    bit_depth INTEGER NOT NULL,
    mtime_archivo INTEGER NOT NULL,
    ruta_lrc_local TEXT,
    letra_original TEXT,
    letra_espanol TEXT,
    lrc_sincronizado BOOLEAN DEFAULT 0,
    FOREIGN KEY (album_id) REFERENCES albumes(id) ON DELETE CASCADE,
    FOREIGN KEY (interprete_id) REFERENCES interpretes(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS analisis_musical (
    pista_id INTEGER PRIMARY KEY,
    bpm REAL NOT NULL,
    tonalidad TEXT,
    compas TEXT DEFAULT '4/4',
    es_instrumental BOOLEAN DEFAULT 0,
    acordes_json TEXT,
    secciones_json TEXT,
    integrated_lufs REAL DEFAULT -15.0,
    actualizado_timestamp INTEGER NOT NULL,
    FOREIGN KEY (pista_id) REFERENCES pistas(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS tablaturas_canciones (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pista_id INTEGER,
    titulo TEXT NOT NULL,
    artista TEXT NOT NULL,
    tonalidad_original TEXT,
    afinacion_instrumento TEXT DEFAULT 'E A D G B E',
    formato TEXT CHECK(formato IN ('chordpro', 'raw_tab', 'lacuerda_txt')),
    contenido_cifrado TEXT NOT NULL,
    fuente TEXT DEFAULT 'local_chordpro',
    FOREIGN KEY (pista_id) REFERENCES pistas(id) ON DELETE SET NULL
);
CREATE TABLE IF NOT EXISTS venue_schedules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    days_mask INTEGER NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    playlist_id INTEGER NOT NULL DEFAULT 1,
    target_lufs REAL DEFAULT -14.0,
    crossfade_sec REAL DEFAULT 6.0,
    bass_swap_enabled INTEGER DEFAULT 1,
    acoustic_profile TEXT DEFAULT 'lounge',
    enabled INTEGER DEFAULT 1
);
CREATE TABLE IF NOT EXISTS scheduled_track_overrides (
    playlist_id INTEGER NOT NULL,
    track_id INTEGER NOT NULL,
    position INTEGER NOT NULL,
    custom_crossfade_sec REAL,
    custom_gain_db REAL DEFAULT 0.0,
    PRIMARY KEY (playlist_id, position)
);
CREATE TABLE IF NOT EXISTS boveda_cuarentena_epigenetica (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    species_id INTEGER NOT NULL,
    organ_id INTEGER NOT NULL,
    genome_blob BLOB NOT NULL,
    fitness_score REAL NOT NULL,
    estado INTEGER NOT NULL,
    timestamp_unix INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS radios_argentinas_zidariv (
    station_id INTEGER PRIMARY KEY,
    nombre TEXT NOT NULL,
    dial TEXT DEFAULT '',
    provincia TEXT NOT NULL,
    genero TEXT NOT NULL,
    stream_url TEXT NOT NULL,
    fallback_url TEXT,
    codec TEXT DEFAULT 'AAC',
    bitrate_kbps INTEGER DEFAULT 128,
    activa INTEGER DEFAULT 1
);
CREATE TABLE IF NOT EXISTS programador_circadiano_radio (
    schedule_id INTEGER PRIMARY KEY AUTOINCREMENT,
    station_id INTEGER NOT NULL,
    dias_semana_mask INTEGER NOT NULL,
    hora_inicio_min INTEGER NOT NULL,
    hora_fin_min INTEGER NOT NULL,
    volumen_objetivo_db REAL DEFAULT 0.0,
    habilitado INTEGER DEFAULT 1,
    FOREIGN KEY (station_id) REFERENCES radios_argentinas_zidariv(station_id)
);
CREATE TABLE IF NOT EXISTS agenda_cortex_ia (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    tipo_evento TEXT NOT NULL,
    dia_semana_mask INTEGER NOT NULL,
    minuto_dia INTEGER NOT NULL,
    parametro_principal TEXT NOT NULL,
    modo_locucion TEXT DEFAULT 'DUCKING',
    habilitado INTEGER DEFAULT 1
);
CREATE TABLE IF NOT EXISTS configuracion_sistema (
    clave TEXT PRIMARY KEY,
    valor TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_albumes_interprete ON albumes(interprete_id, anio);
CREATE INDEX IF NOT EXISTS idx_pistas_album ON pistas(album_id, numero_disco, numero_pista);
CREATE INDEX IF NOT EXISTS idx_albumes_genero ON albumes(genero);
CREATE INDEX IF NOT EXISTS idx_albumes_anio ON albumes(anio);
CREATE INDEX IF NOT EXISTS idx_interpretes_nombre ON interpretes(nombre);
CREATE INDEX IF NOT EXISTS idx_pistas_ruta ON pistas(ruta_archivo);
CREATE INDEX IF NOT EXISTS idx_analisis_pista ON analisis_musical(pista_id);
CREATE INDEX IF NOT EXISTS idx_tablaturas_busqueda ON tablaturas_canciones(artista, titulo);
CREATE INDEX IF NOT EXISTS idx_cuarentena_especie_estado ON boveda_cuarentena_epigenetica(species_id, estado);
)SQL";

// Cada una corre por separado; en un archivo que ya tiene la columna falla
// por columna duplicada y se sigue con la siguiente.
constexpr std::array<const char*, 11> MIGRACIONES = {
    "ALTER TABLE albumes ADD COLUMN enriquecido INTEGER DEFAULT 0",
    "ALTER TABLE interpretes ADD COLUMN enriquecido INTEGER DEFAULT 0",
    "ALTER TABLE pistas ADD COLUMN enriquecido INTEGER DEFAULT 0",
    "ALTER TABLE pistas ADD COLUMN offset_segundos REAL DEFAULT 0.0",
    "ALTER TABLE analisis_musical ADD COLUMN integrated_lufs REAL DEFAULT -15.0",
    "ALTER TABLE tablaturas_canciones ADD COLUMN ruta_archivo_origen TEXT",
    "ALTER TABLE tablaturas_canciones ADD COLUMN mtime_archivo INTEGER",
    "ALTER TABLE pistas ADD COLUMN favorito INTEGER DEFAULT 0",
    "ALTER TABLE albumes ADD COLUMN favorito INTEGER DEFAULT 0",
    "CREATE INDEX IF NOT EXISTS idx_pistas_favorito ON pistas(favorito)",
    "CREATE INDEX IF NOT EXISTS idx_albumes_favorito ON albumes(favorito)",
};

// Strips the two literal marker phrases from both lyric columns. The LIKE filter limits the UPDATE
// to rows that mention SAMPA, so other rows are not rewritten on every open.
constexpr const char* LIMPIEZA_MARCAS_LETRAS = R"SQL(
UPDATE pistas SET
    letra_original = REPLACE(REPLACE(letra_original, '(X-SAMPA Vocal Sync)', ''), '(Sincronia Vocal X-SAMPA)', ''),
    letra_espanol = REPLACE(REPLACE(letra_espanol, '(X-SAMPA Vocal Sync)', ''), '(Sincronia Vocal X-SAMPA)', '')
WHERE letra_original LIKE '%SAMPA%' OR letra_espanol LIKE '%SAMPA%'
)SQL";

}  // namespace

std::string ruta_entre_comillas(const fs::path& ruta) {
    std::string salida = "\"";
    // Works on the path's native bytes, not on decoded characters.
    for (const char c : ruta.native()) {
        // The unsigned copy makes the range tests correct where char is signed.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': salida += "\\\\"; break;
            case '"': salida += "\\\""; break;
            case '\n': salida += "\\n"; break;
            case '\r': salida += "\\r"; break;
            case '\t': salida += "\\t"; break;
            case '\0': salida += "\\0"; break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    salida += fmt::format("\\u{{{:x}}}", u);
                } else {
                    salida += c;
                }
        }
    }
    salida += '"';
    return salida;
}

Resultado<BaseDatosBiblioteca> abrir_base_datos(const fs::path& ruta) {
    BaseDatosBiblioteca bd;
    bd.ruta = ruta;

    // A bare file name has no parent, so no folder is created for it. The error from
    // create_directories is dropped because a missing folder makes the open below fail with its
    // own message.
    if (ruta.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(ruta.parent_path(), ec);  // si falla, la apertura lo dirá
    }

    auto conexion = lib::sqlite::Conexion::abrir(ruta);
    if (!conexion) {
        return Fallo(fmt::format("Error abriendo SQLite en {}: {}", ruta_entre_comillas(ruta), conexion.error()));
    }
    bd.conexion = std::move(conexion).valor();

    for (const char* pragma : PRAGMAS) {
        if (auto r = bd.conexion.ejecutar(pragma); !r) {
            bd.conexion.cerrar();
            return Fallo(fmt::format("Error configurando pragmas SQLite: {}", r.error()));
        }
    }

    // Every CREATE uses IF NOT EXISTS, so reopening an existing file leaves its tables and data in
    // place.
    if (auto r = bd.conexion.ejecutar(ESQUEMA); !r) {
        bd.conexion.cerrar();
        return Fallo(fmt::format("Error creando tablas SQLite: {}", r.error()));
    }

    // Errors are ignored on purpose. For example, on a brand-new file the integrated_lufs ALTER
    // fails as a duplicate column, because ESQUEMA already creates that column, and the loop
    // simply moves on.
    for (const char* migracion : MIGRACIONES) {
        (void)bd.conexion.ejecutar(migracion);
    }
    (void)bd.conexion.ejecutar(LIMPIEZA_MARCAS_LETRAS);

    return bd;
}

// For example, if the executable is /opt/r/bin/ridazer, the first candidate is
// /opt/r/bin/biblioteca_ridazer.db. If neither candidate exists, that same path is returned, so a
// new file is created there.
fs::path resolver_ruta_base_datos(const std::optional<fs::path>& ruta_ejecutable) {
    fs::path carpeta = ".";
    if (ruta_ejecutable && ruta_ejecutable->has_parent_path()) carpeta = ruta_ejecutable->parent_path();
    const fs::path junto_al_ejecutable = carpeta / NOMBRE_BASE_DATOS;

    std::error_code ec;
    const fs::file_status estado = fs::status(junto_al_ejecutable, ec);
    // Any existing file type counts here, not only a regular file. A status error falls through to
    // the next candidate.
    if (!ec && estado.type() != fs::file_type::not_found) return junto_al_ejecutable;

    const fs::path en_trabajo = NOMBRE_BASE_DATOS;
    // The relative name resolves against the current working directory at the time of the call.
    if (fs::exists(en_trabajo, ec) && !ec) return en_trabajo;

    return junto_al_ejecutable;
}

fs::path resolver_ruta_base_datos() {
    std::error_code ec;
    // Linux exposes the running binary through this symlink. If it cannot be read, the search
    // falls back to the "." folder.
    fs::path ejecutable = fs::read_symlink("/proc/self/exe", ec);
    if (ec || ejecutable.empty()) return resolver_ruta_base_datos(std::nullopt);
    return resolver_ruta_base_datos(ejecutable);
}

}  // namespace ridazer::biblioteca
