#include "biblioteca/escaneo/escritura.h"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "biblioteca/escaneo/identificadores.h"
#include "biblioteca/escaneo/texto.h"

namespace ridazer::biblioteca::detalle_escaneo {

namespace fs = std::filesystem;
using comun::Fallo;
using comun::Resultado;
using comun::ResultadoVacio;
using lib::sqlite::Sentencia;

namespace {

constexpr const char* SQL_CARPETA_GUARDADA =
    "SELECT mtime_modificacion, cantidad_archivos, ultimo_escaneo_timestamp FROM carpetas_indexadas "
    "WHERE ruta_carpeta = ?1";

constexpr const char* SQL_CARPETA =
    "INSERT INTO carpetas_indexadas (ruta_carpeta, mtime_modificacion, cantidad_archivos, "
    "ultimo_escaneo_timestamp) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(ruta_carpeta) DO UPDATE SET mtime_modificacion = excluded.mtime_modificacion, "
    "cantidad_archivos = excluded.cantidad_archivos, ultimo_escaneo_timestamp = excluded.ultimo_escaneo_timestamp";

constexpr const char* SQL_INTERPRETE_ALBUM =
    "INSERT INTO interpretes (id, nombre, genero_principal, foto_local, actualizado_en) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(id) DO UPDATE SET nombre = excluded.nombre, actualizado_en = excluded.actualizado_en, "
    "genero_principal = COALESCE(interpretes.genero_principal, excluded.genero_principal), "
    "foto_local = COALESCE(interpretes.foto_local, excluded.foto_local)";

constexpr const char* SQL_INTERPRETE_PISTA =
    "INSERT INTO interpretes (id, nombre, genero_principal, actualizado_en) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(id) DO NOTHING";

constexpr const char* SQL_ALBUM =
    "INSERT INTO albumes (id, interprete_id, titulo, anio, genero, ruta_caratula, historia_disco) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT(id) DO UPDATE SET interprete_id = excluded.interprete_id, titulo = excluded.titulo, "
    "anio = COALESCE(albumes.anio, excluded.anio), genero = COALESCE(albumes.genero, excluded.genero), "
    "ruta_caratula = CASE WHEN excluded.ruta_caratula IS NOT NULL AND excluded.ruta_caratula <> '' "
    "THEN excluded.ruta_caratula ELSE albumes.ruta_caratula END, "
    "historia_disco = CASE WHEN excluded.historia_disco IS NOT NULL AND excluded.historia_disco <> '' "
    "THEN excluded.historia_disco ELSE albumes.historia_disco END";

// ?16: la letra viene de un ".lrc" sincronizado leído ahora; entonces manda
// sobre lo guardado (un ".lrc" añadido o corregido después se recoge).
constexpr const char* SQL_PISTA =
    "INSERT INTO pistas (album_id, interprete_id, titulo, numero_pista, numero_disco, duracion_segundos, "
    "offset_segundos, ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo, ruta_lrc_local, "
    "letra_original, lrc_sincronizado) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
    "ON CONFLICT(ruta_archivo) DO UPDATE SET album_id = excluded.album_id, interprete_id = excluded.interprete_id, "
    "titulo = excluded.titulo, numero_pista = excluded.numero_pista, "
    "duracion_segundos = excluded.duracion_segundos, offset_segundos = excluded.offset_segundos, "
    "sample_rate = excluded.sample_rate, bit_depth = excluded.bit_depth, mtime_archivo = excluded.mtime_archivo, "
    "ruta_lrc_local = CASE WHEN ?16 THEN excluded.ruta_lrc_local "
    "ELSE COALESCE(pistas.ruta_lrc_local, excluded.ruta_lrc_local) END, "
    "letra_original = CASE WHEN ?16 THEN excluded.letra_original "
    "ELSE COALESCE(pistas.letra_original, excluded.letra_original) END, "
    "lrc_sincronizado = CASE WHEN ?16 THEN excluded.lrc_sincronizado "
    "ELSE COALESCE(pistas.lrc_sincronizado, excluded.lrc_sincronizado) END";

// La misma fila sin la cláusula de conflicto: un INSERT de una sola fila no
// abre diario de sentencia (comprueba todo antes de escribir), mientras que
// el "upsert", con claves foráneas, copia cada página que toca en ese diario.
// Sirve para las pistas nuevas; si la fila ya existe falla sin escribir nada
// y se repite con SQL_PISTA (mismo resultado, también en sqlite_sequence).
constexpr const char* SQL_PISTA_NUEVA =
    "INSERT INTO pistas (album_id, interprete_id, titulo, numero_pista, numero_disco, duracion_segundos, "
    "offset_segundos, ruta_archivo, formato, sample_rate, bit_depth, mtime_archivo, ruta_lrc_local, "
    "letra_original, lrc_sincronizado) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// Álbumes de las filas de pista guardadas cuyo archivo está en la carpeta o
// debajo: rango de bytes [carpeta/, carpeta0) sobre el índice único de
// ruta_archivo. Sirve para recontar el álbum del que salió una pista.
constexpr const char* SQL_ALBUMES_DE_CARPETA =
    "SELECT ruta_archivo, album_id FROM pistas WHERE ruta_archivo >= ?1 AND ruta_archivo < ?2";

constexpr const char* SQL_RECUENTO =
    "UPDATE albumes SET total_pistas = (SELECT COUNT(*) FROM pistas WHERE album_id = ?1) "
    "WHERE id = ?1 AND EXISTS (SELECT 1 FROM pistas WHERE album_id = ?1)";

constexpr const char* SQL_BORRAR_ALBUM_VACIO =
    "DELETE FROM albumes WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM pistas WHERE album_id = ?1)";

enum : int {
    S_CARPETA_GUARDADA,
    S_CARPETA,
    S_INTERPRETE_ALBUM,
    S_INTERPRETE_PISTA,
    S_ALBUM,
    S_PISTA,
    S_PISTA_NUEVA,
    S_ALBUMES_DE_CARPETA,
    S_RECUENTO,
    S_BORRAR_ALBUM_VACIO,
};

constexpr const char* SQL_DE[] = {SQL_CARPETA_GUARDADA, SQL_CARPETA,        SQL_INTERPRETE_ALBUM,
                                  SQL_INTERPRETE_PISTA, SQL_ALBUM,          SQL_PISTA,
                                  SQL_PISTA_NUEVA,      SQL_ALBUMES_DE_CARPETA, SQL_RECUENTO,     SQL_BORRAR_ALBUM_VACIO};

// Vincula ?1, ?2, ... en orden; el primer fallo se devuelve.
template <class... A>
ResultadoVacio vincular(Sentencia& st, const A&... valores) {
    ResultadoVacio r;
    int i = 0;
    auto uno = [&](const auto& v) {
        ++i;
        if (r.ok()) r = st.vincular(i, v);
    };
    (uno(valores), ...);
    return r;
}

// Vincula y ejecuta; el primer fallo se devuelve.
template <class... A>
ResultadoVacio ejecutar_con(Sentencia& st, const A&... valores) {
    if (auto r = vincular(st, valores...); !r) return r;
    return st.ejecutar();
}

std::optional<std::string> texto_u_nulo(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return s;
}

Fallo con_prefijo(std::string_view prefijo, const std::string& causa) { return Fallo(std::string(prefijo) + causa); }

constexpr int CARPETAS_POR_LOTE = 64;
constexpr auto DURACION_LOTE = std::chrono::milliseconds(200);

}  // namespace

CarpetaPreparada preparar_carpeta(const fs::path& carpeta, int64_t mtime, const ListadoCarpeta& l,
                                  const std::vector<PistaEscaneada>& pistas, const ImagenesCarpeta& imagenes,
                                  const OpcionesEscaneo& opciones) {
    CarpetaPreparada c;
    c.ruta = carpeta.native();
    c.mtime = mtime;
    std::vector<const MetadatosExtraidos*> metadatos;
    metadatos.reserve(pistas.size());
    for (const auto& p : pistas) metadatos.push_back(&p.metadatos);
    c.titulo_album = album_de_carpeta(metadatos, carpeta);
    c.nombre_interprete = interprete_de_carpeta(metadatos, carpeta);
    c.id_interprete = generar_slug(c.nombre_interprete);
    c.album_id = id_album(c.id_interprete, c.titulo_album);
    for (const auto& p : pistas) {
        std::string_view g = recortar(p.metadatos.genero);
        if (!g.empty()) {
            c.genero_album = std::string(g);
            break;
        }
    }
    for (const auto& p : pistas)
        if (p.metadatos.anio) {
            c.anio_album = *p.metadatos.anio;
            break;
        }
    c.foto_interprete = imagenes.foto_interprete;
    // Carátula: la de la carpeta, o la incrustada en la primera pista que la tenga.
    c.caratula = imagenes.caratula;
    if (!c.caratula) {
        std::vector<fs::path> archivos;
        archivos.reserve(pistas.size());
        for (const auto& p : pistas)
            if (p.puede_tener_caratula) archivos.push_back(p.ruta);
        c.caratula = guardar_caratula_incrustada(c.album_id, archivos, opciones.carpeta_caratulas);
    }
    c.historia = historia_de_carpeta(l.entradas);

    c.filas.reserve(pistas.size());
    for (const auto& p : pistas) {
        const MetadatosExtraidos& m = p.metadatos;
        FilaPreparada f;
        std::string_view artista = recortar(m.artista);
        f.artista = artista.empty() ? c.nombre_interprete : std::string(artista);
        f.id_artista = generar_slug(f.artista);
        if (f.id_artista != c.id_interprete) f.genero = texto_u_nulo(m.genero);
        std::string_view titulo = recortar(m.titulo);
        f.titulo = titulo.empty() ? std::string("Pista Sin Nombre") : std::string(titulo);
        // Los bytes de la ruta tal cual: la fila nombra el archivo que existe.
        f.ruta_archivo = p.ruta_cue.empty() ? p.ruta.native() : p.ruta_cue;
        // El listado de la carpeta dice si el ".lrc" de un archivo suyo existe.
        auto padre = carpeta_padre(p.ruta);
        bool en_carpeta = padre && padre->native() == carpeta.native();
        f.letra = letra_de_pista(p.ruta, m.letra, en_carpeta ? &l.archivos() : nullptr);
        f.lrc_manda = f.letra.ruta_lrc_local.has_value() && f.letra.letra_original.has_value() &&
                      f.letra.lrc_sincronizado;
        f.formato = m.formato.empty() ? mayusculas(p.extension) : m.formato;
        f.numero_pista = m.numero_pista;
        f.numero_disco = m.numero_disco;
        f.duracion_segundos = m.duracion_segundos;
        f.offset_segundos = p.offset_segundos;
        f.sample_rate = m.sample_rate;
        f.bits = m.bits_per_sample;
        f.mtime_archivo = p.mtime_archivo;
        c.filas.push_back(std::move(f));
    }
    return c;
}

// El punto de control automático del registro WAL (cada 1.000 páginas) se
// aplaza mientras dura el escaneo: cada punto de control sincroniza el
// registro y la base con el disco, y un primer escaneo pasaría decenas de
// veces por ahí. Al final vuelve el ajuste de antes y el punto de control lo
// hace SQLite en la siguiente escritura (o al cerrar la conexión), fuera del
// camino del escaneo: tras el primero de una biblioteca grande son decenas de
// milisegundos de sincronización que el arranque no tiene por qué esperar. La
// seguridad ante una caída no cambia (las transacciones confirmadas están en
// el registro, que SQLite recupera).
Escritor::Escritor(lib::sqlite::Conexion& c, int64_t hora) : c_(c), hora_(hora) {
    if (auto s = c_.preparar("PRAGMA wal_autocheckpoint"); s)
        if (auto paso = s->paso(); paso && *paso) autocontrol_ = s->entero(0);
    (void)c_.ejecutar("PRAGMA wal_autocheckpoint = 0");
}

Escritor::~Escritor() {
    if (lote_abierto_) (void)c_.ejecutar("ROLLBACK");
    (void)c_.ejecutar(fmt::format("PRAGMA wal_autocheckpoint = {}", autocontrol_));
}

Resultado<Sentencia*> Escritor::sentencia(int cual) {
    auto& s = cache_[cual];
    if (!s) {
        auto r = c_.preparar(SQL_DE[cual]);
        if (!r) return Fallo(r.error());
        s = std::move(r).valor();
    }
    s->reiniciar();
    s->limpiar_vinculos();
    return &*s;
}

ResultadoVacio Escritor::abrir_lote() {
    if (lote_abierto_) return {};
    if (auto r = c_.ejecutar("BEGIN DEFERRED"); !r) return r;
    lote_abierto_ = true;
    carpetas_en_lote_ = 0;
    inicio_lote_ = std::chrono::steady_clock::now();
    return {};
}

ResultadoVacio Escritor::turno() {
    if (lote_abierto_ && (carpetas_en_lote_ >= CARPETAS_POR_LOTE ||
                          std::chrono::steady_clock::now() - inicio_lote_ >= DURACION_LOTE)) {
        if (auto r = confirmar(); !r) return r;
    }
    // También las carpetas sin cambios leen dentro del lote: una transacción de
    // lectura para muchas consultas en vez de una por consulta.
    (void)abrir_lote();
    ++carpetas_en_lote_;
    return {};
}

std::optional<CarpetaGuardada> Escritor::guardada(const std::string& ruta) {
    auto s = sentencia(S_CARPETA_GUARDADA);
    if (!s) return std::nullopt;
    Sentencia& st = **s;
    if (!vincular(st, ruta)) return std::nullopt;
    auto paso = st.paso();
    if (!paso || !*paso) return std::nullopt;
    lib::sqlite::LectorFila fila(st);
    CarpetaGuardada g{fila.entero(0), fila.entero(1), fila.entero(2)};
    st.reiniciar();
    if (!fila.valida()) return std::nullopt;
    return g;
}

ResultadoVacio Escritor::escribir(CarpetaPreparada carpeta, uint64_t& actualizadas) {
    if (auto r = abrir_lote(); !r) return con_prefijo("Error en transacción SQLite: ", r.error());
    int64_t filas = 0;
    if (ResultadoVacio r = aplicar(carpeta, filas); !r) {
        // Lo escrito de esta carpeta se va con el lote; las anteriores del
        // lote se reescriben cada una en su transacción.
        (void)c_.ejecutar("ROLLBACK");
        lote_abierto_ = false;
        (void)rehacer_pendientes();
        return r;
    }
    actualizadas += static_cast<uint64_t>(filas);
    pendientes_.push_back(std::move(carpeta));
    return {};
}

ResultadoVacio Escritor::confirmar() {
    if (!lote_abierto_) return {};
    lote_abierto_ = false;
    if (auto r = c_.ejecutar("COMMIT"); !r) {
        // Lo del lote se pierde con la transacción: se reescribe carpeta a carpeta.
        (void)c_.ejecutar("ROLLBACK");
        return rehacer_pendientes();
    }
    pendientes_.clear();
    return {};
}

ResultadoVacio Escritor::rehacer_pendientes() {
    std::vector<CarpetaPreparada> pendientes = std::move(pendientes_);
    pendientes_.clear();
    for (const auto& carpeta : pendientes) {
        if (auto r = c_.ejecutar("BEGIN DEFERRED"); !r) return con_prefijo("Error en transacción SQLite: ", r.error());
        int64_t filas = 0;
        if (auto r = aplicar(carpeta, filas); !r) {
            (void)c_.ejecutar("ROLLBACK");
            return r;
        }
        if (auto r = c_.ejecutar("COMMIT"); !r) {
            (void)c_.ejecutar("ROLLBACK");
            return con_prefijo("Error confirmando transacción SQLite: ", r.error());
        }
    }
    return {};
}

ResultadoVacio Escritor::aplicar(const CarpetaPreparada& c, int64_t& filas_escritas) {
    if (c.vacia) {
        // Una carpeta vacía sólo deja su registro; un error aquí se ignora.
        if (auto s = sentencia(S_CARPETA)) (void)ejecutar_con(**s, c.ruta, c.mtime, int64_t{0}, hora_);
        return {};
    }
    return aplicar_procesada(c, filas_escritas);
}

std::vector<std::string> Escritor::albumes_de_carpeta(const std::string& ruta) {
    std::vector<std::string> albumes;
    std::string prefijo = ruta;
    if (prefijo.empty() || prefijo.back() != '/') prefijo += '/';
    std::string tope = prefijo;
    tope.back() = static_cast<char>('/' + 1);
    auto s = sentencia(S_ALBUMES_DE_CARPETA);
    if (!s) return albumes;
    Sentencia& st = **s;
    if (!vincular(st, prefijo, tope)) return albumes;
    while (true) {
        auto paso = st.paso();
        if (!paso || !*paso) break;
        std::string ruta_fila = st.texto(0);
        // Sólo archivos directamente en la carpeta, no en sus subcarpetas.
        if (ruta_fila.find('/', prefijo.size()) != std::string::npos) continue;
        albumes.push_back(st.texto(1));
    }
    st.reiniciar();
    return albumes;
}

ResultadoVacio Escritor::aplicar_procesada(const CarpetaPreparada& c, int64_t& filas_escritas) {
    // Los álbumes a los que pertenecían las pistas de la carpeta: si una pista
    // cambia de álbum, el viejo se recuenta (y desaparece si se queda vacío).
    std::set<std::string> albumes{c.album_id};
    std::vector<std::string> previos = albumes_de_carpeta(c.ruta);
    // Sin filas guardadas en la carpeta, sus pistas son casi siempre nuevas.
    const bool probar_nueva = previos.empty();
    for (auto& a : previos) albumes.insert(std::move(a));

    // Intérprete del álbum.
    {
        auto s = sentencia(S_INTERPRETE_ALBUM);
        if (!s) return con_prefijo("Error guardando intérprete del álbum: ", s.error());
        if (auto r = ejecutar_con(**s, c.id_interprete, c.nombre_interprete, c.genero_album, c.foto_interprete, hora_);
            !r)
            return con_prefijo("Error guardando intérprete del álbum: ", r.error());
    }
    // Álbum.
    {
        auto s = sentencia(S_ALBUM);
        if (!s) return con_prefijo("Error guardando álbum único: ", s.error());
        if (auto r = ejecutar_con(**s, c.album_id, c.id_interprete, c.titulo_album, c.anio_album, c.genero_album,
                                  c.caratula, c.historia);
            !r)
            return con_prefijo("Error guardando álbum único: ", r.error());
    }
    // Pistas.
    int64_t contador = 0;
    for (const auto& f : c.filas) {
        if (f.id_artista != c.id_interprete) {
            auto s = sentencia(S_INTERPRETE_PISTA);
            if (s) (void)ejecutar_con(**s, f.id_artista, f.artista, f.genero, hora_);
        }
        if (probar_nueva) {
            auto s = sentencia(S_PISTA_NUEVA);
            if (s && ejecutar_con(**s, c.album_id, f.id_artista, f.titulo, f.numero_pista, f.numero_disco,
                                  f.duracion_segundos, f.offset_segundos, f.ruta_archivo, f.formato, f.sample_rate,
                                  f.bits, f.mtime_archivo, f.letra.ruta_lrc_local, f.letra.letra_original,
                                  int64_t{f.letra.lrc_sincronizado ? 1 : 0})) {
                ++contador;
                continue;
            }
        }
        auto s = sentencia(S_PISTA);
        if (!s) return con_prefijo("Error guardando pista: ", s.error());
        if (auto r = ejecutar_con(**s, c.album_id, f.id_artista, f.titulo, f.numero_pista, f.numero_disco,
                                  f.duracion_segundos, f.offset_segundos, f.ruta_archivo, f.formato, f.sample_rate,
                                  f.bits, f.mtime_archivo, f.letra.ruta_lrc_local, f.letra.letra_original,
                                  int64_t{f.letra.lrc_sincronizado ? 1 : 0}, int64_t{f.lrc_manda ? 1 : 0});
            !r)
            return con_prefijo("Error guardando pista: ", r.error());
        ++contador;
    }
    // Recuento de los álbumes tocados; el que se quedó sin pistas desaparece
    // (su intérprete se queda).
    for (const auto& id : albumes) {
        auto s = sentencia(S_RECUENTO);
        if (!s) return con_prefijo("Error recalculando total de pistas: ", s.error());
        if (auto r = ejecutar_con(**s, id); !r) return con_prefijo("Error recalculando total de pistas: ", r.error());
    }
    for (const auto& id : albumes) {
        auto s = sentencia(S_BORRAR_ALBUM_VACIO);
        if (!s) break;
        (void)ejecutar_con(**s, id);
    }
    // Registro de la carpeta.
    {
        auto s = sentencia(S_CARPETA);
        if (!s) return con_prefijo("Error guardando registro de carpeta: ", s.error());
        if (auto r = ejecutar_con(**s, c.ruta, c.mtime, contador, hora_); !r)
            return con_prefijo("Error guardando registro de carpeta: ", r.error());
    }
    filas_escritas = contador;
    return {};
}

}  // namespace ridazer::biblioteca::detalle_escaneo
