#include "biblioteca/escaneo.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo_identificadores.h"
#include "biblioteca/escaneo_texto.h"
#include "biblioteca/parser_cue.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;
using comun::Fallo;
using comun::Resultado;
using comun::ResultadoVacio;
using lib::sqlite::Conexion;
using lib::sqlite::Sentencia;

bool es_extension_audio(std::string_view e) {
    switch (e.size()) {
        case 2:
            return e == "wv";
        case 3:
            return e == "wav" || e == "mp3" || e == "dsf" || e == "dff" || e == "m4a" || e == "aac" || e == "ogg" ||
                   e == "wma" || e == "aif" || e == "caf" || e == "m4b";
        case 4:
            return e == "flac" || e == "opus" || e == "alac" || e == "aiff" || e == "aifc" || e == "wave";
        default:
            return false;
    }
}

bool no_es_imagen_cd(const fs::path& ruta) {
    std::string t = tallo_minusculas(ruta);
    return !(contiene(t, "cdimage") || t == "image");
}

namespace {

struct Identidad {
    dev_t dispositivo;
    ino_t inodo;
    bool operator<(const Identidad& o) const {
        return dispositivo != o.dispositivo ? dispositivo < o.dispositivo : inodo < o.inodo;
    }
};

// Segundos desde 1970 de la modificación; 0 si no se puede leer o es anterior.
int64_t mtime_segundos(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mtim.tv_sec > 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : 0;
}

// Listado de una carpeta en el orden del sistema de archivos.
struct ListadoBruto {
    bool legible = false;  // se leyó entera
    std::vector<fs::directory_entry> entradas;
};

ListadoBruto listar(const fs::path& carpeta) {
    ListadoBruto l;
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec), fin;
    if (ec) return l;
    l.legible = true;
    for (; it != fin; it.increment(ec)) {
        if (ec) {
            l.legible = false;  // listado incompleto
            break;
        }
        l.entradas.push_back(*it);
    }
    return l;
}

int64_t segundos_de(const struct stat& st) { return st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0; }

// Recorre el árbol en profundidad, cada carpeta antes que sus subcarpetas y
// en el orden del sistema de archivos, listando cada carpeta una sola vez.
// Sigue los enlaces; una carpeta ya visitada (dispositivo e inodo) se salta.
// `visitar(carpeta, mtime, listado)` devuelve falso para parar el recorrido.
template <class F>
void recorrer_arbol(const fs::path& raiz, F&& visitar) {
    std::set<Identidad> vistas;
    struct Marco {
        std::vector<fs::path> hijas;
        size_t siguiente = 0;
    };
    std::vector<Marco> pila;
    auto entrar = [&](const fs::path& carpeta, int64_t mtime) {
        ListadoBruto listado = listar(carpeta);
        Marco marco;
        for (const auto& e : listado.entradas) {
            std::error_code ec;
            if (e.is_directory(ec)) marco.hijas.push_back(e.path());
        }
        if (!visitar(carpeta, mtime, std::move(listado))) return false;
        pila.push_back(std::move(marco));
        return true;
    };
    struct stat st {};
    int64_t mtime_raiz = 0;
    if (::stat(raiz.c_str(), &st) == 0) {
        vistas.insert({st.st_dev, st.st_ino});
        mtime_raiz = segundos_de(st);
    }
    if (!entrar(raiz, mtime_raiz)) return;
    while (!pila.empty()) {
        Marco& marco = pila.back();
        if (marco.siguiente >= marco.hijas.size()) {
            pila.pop_back();
            continue;
        }
        fs::path hija = std::move(marco.hijas[marco.siguiente++]);
        if (::stat(hija.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (!vistas.insert({st.st_dev, st.st_ino}).second) continue;
        if (!entrar(hija, segundos_de(st))) return;
    }
}

std::string con_prefijo(std::string_view prefijo, const std::string& causa) {
    return std::string(prefijo) + causa;
}

// Lo que el escaneo ve en una carpeta: archivos de audio, hojas CUE y letras
// ".lrc" en el orden del sistema de archivos, y el listado completo.
struct ListadoCarpeta {
    bool legible = false;
    std::vector<fs::directory_entry> entradas;
    std::vector<fs::path> audio;
    std::vector<fs::path> cues;
    std::vector<fs::path> lrc;

    // Las rutas (como texto) de sus archivos normales; se calcula al pedirla.
    const std::unordered_set<std::string>& archivos() const {
        if (!archivos_) {
            archivos_.emplace();
            for (const auto& e : entradas) {
                std::error_code ec;
                if (e.is_regular_file(ec)) archivos_->insert(texto_de_ruta(e.path()));
            }
        }
        return *archivos_;
    }

private:
    mutable std::optional<std::unordered_set<std::string>> archivos_;
};

ListadoCarpeta clasificar(ListadoBruto&& bruto) {
    ListadoCarpeta l;
    l.legible = bruto.legible;
    l.entradas = std::move(bruto.entradas);
    for (const auto& e : l.entradas) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) continue;
        const fs::path& p = e.path();
        std::string ext = extension_minusculas(p);
        if (es_extension_audio(ext))
            l.audio.push_back(p);
        else if (ext == "cue")
            l.cues.push_back(p);
        else if (ext == "lrc")
            l.lrc.push_back(p);
    }
    return l;
}

// Filtro de imagen de disco: con 2 o más archivos de audio, se apartan los
// que parecen la imagen entera si quedan al menos 2 y se apartó alguno.
void filtrar_imagenes_cd(std::vector<fs::path>& audio) {
    if (audio.size() < 2) return;
    std::vector<fs::path> quedan;
    for (const auto& a : audio)
        if (no_es_imagen_cd(a)) quedan.push_back(a);
    if (quedan.size() >= 2 && quedan.size() < audio.size()) audio = std::move(quedan);
}

std::string ruta_cue_virtual(const fs::path& archivo, uint32_t numero) {
    return fmt::format("{}#cue_{:02}", texto_de_ruta(archivo), numero);
}

std::optional<std::vector<PistaEscaneada>> pistas_de_cue(const fs::path& carpeta, const ListadoCarpeta& l,
                                                         const std::vector<fs::path>& audio) {
    if (audio.size() >= 3) {
        bool hay_imagen = false;
        for (const auto& a : audio)
            if (contiene(tallo_minusculas(a), "cdimage")) hay_imagen = true;
        if (!hay_imagen) return std::nullopt;
    }
    std::optional<HojaCue> hoja;
    for (const auto& cue : l.cues) {
        auto h = parsear_cue(cue);
        if (h && h->pistas.size() > 1) {
            hoja = std::move(h);
            break;
        }
    }
    if (!hoja) return std::nullopt;

    fs::path archivo;
    if (hoja->archivo) {
        std::error_code ec;
        if (fs::exists(*hoja->archivo, ec))
            archivo = *hoja->archivo;
        else
            archivo = audio.empty() ? *hoja->archivo : audio.front();
    } else {
        archivo = audio.empty() ? carpeta / "CDImage.flac" : audio.front();
    }
    // Cada pista suena en el archivo que la hoja le da cuando existe (hojas con
    // un FILE por pista); si no, en el archivo de la hoja.
    auto& pistas_hoja = hoja->pistas;
    std::vector<fs::path> archivo_de(pistas_hoja.size(), archivo);
    for (size_t i = 0; i < pistas_hoja.size(); ++i) {
        std::error_code ec;
        const fs::path& propio = pistas_hoja[i].archivo;
        if (!propio.empty() && propio != archivo && fs::exists(propio, ec)) archivo_de[i] = propio;
    }
    struct DatosArchivo {
        std::string extension;
        int64_t mtime = 0;
        bool con_caratula = true;
        MetadatosExtraidos metadatos;
    };
    std::map<std::string, DatosArchivo> datos;
    auto datos_de = [&](const fs::path& a) -> const DatosArchivo& {
        auto [it, nuevo] = datos.try_emplace(a.native());
        if (nuevo) {
            it->second.extension = extension_minusculas(a);
            it->second.mtime = mtime_segundos(a);
            it->second.metadatos = extraer_metadatos(a, it->second.con_caratula);
        }
        return it->second;
    };

    // La última pista de cada archivo sin duración dura hasta el final del archivo.
    for (size_t i = 0; i < pistas_hoja.size(); ++i) {
        auto& p = pistas_hoja[i];
        if (p.duracion > 0.0) continue;
        bool ultima_del_archivo = true;
        for (size_t j = i + 1; j < pistas_hoja.size(); ++j)
            if (archivo_de[j] == archivo_de[i]) ultima_del_archivo = false;
        if (!ultima_del_archivo) continue;
        double total = datos_de(archivo_de[i]).metadatos.duracion_segundos;
        if (total > p.inicio) p.duracion = total - p.inicio;
    }

    std::vector<PistaEscaneada> pistas;
    pistas.reserve(pistas_hoja.size());
    for (size_t i = 0; i < pistas_hoja.size(); ++i) {
        const auto& p = pistas_hoja[i];
        const DatosArchivo& d = datos_de(archivo_de[i]);
        PistaEscaneada e;
        e.ruta = archivo_de[i];
        e.ruta_cue = ruta_cue_virtual(archivo_de[i], p.numero);
        e.extension = d.extension;
        e.metadatos = d.metadatos;
        e.metadatos.titulo = p.titulo;
        e.metadatos.artista = p.artista;
        e.metadatos.album = hoja->titulo;
        if (hoja->genero) e.metadatos.genero = *hoja->genero;
        if (hoja->anio) e.metadatos.anio = *hoja->anio;
        e.metadatos.numero_pista = p.numero;
        e.metadatos.duracion_segundos = p.duracion > 0.0 ? p.duracion : 180.0;
        e.mtime_archivo = d.mtime;
        e.offset_segundos = p.inicio;
        e.puede_tener_caratula = d.con_caratula;
        pistas.push_back(std::move(e));
    }
    return pistas;
}

std::vector<PistaEscaneada> pistas_sueltas(const std::vector<fs::path>& audio) {
    std::vector<PistaEscaneada> pistas;
    pistas.reserve(audio.size());
    for (const auto& a : audio) {
        PistaEscaneada e;
        e.ruta = a;
        e.extension = extension_minusculas(a);
        e.mtime_archivo = mtime_segundos(a);
        e.metadatos = extraer_metadatos(a, e.puede_tener_caratula);
        pistas.push_back(std::move(e));
    }
    return pistas;
}

// ------------------------------------------------------------------ SQL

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

// Filas de pista guardadas cuyo archivo está directamente en una carpeta:
// rango de texto [carpeta/, carpeta0) sobre el índice único de ruta_archivo.
constexpr const char* SQL_PISTAS_DE_CARPETA =
    "SELECT id, ruta_archivo, album_id FROM pistas WHERE ruta_archivo >= ?1 AND ruta_archivo < ?2";

constexpr const char* SQL_BORRAR_PISTA = "DELETE FROM pistas WHERE id = ?1";

constexpr const char* SQL_RECUENTO =
    "UPDATE albumes SET total_pistas = (SELECT COUNT(*) FROM pistas WHERE album_id = ?1) "
    "WHERE id = ?1 AND EXISTS (SELECT 1 FROM pistas WHERE album_id = ?1)";

constexpr const char* SQL_BORRAR_ALBUM_VACIO =
    "DELETE FROM albumes WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM pistas WHERE album_id = ?1)";

// Sentencias preparadas una vez por llamada y reutilizadas carpeta a carpeta.
class Sentencias {
public:
    explicit Sentencias(Conexion& c) : c_(c) {}

    Resultado<Sentencia*> obtener(int cual, const char* sql) {
        auto& s = cache_[cual];
        if (!s) {
            auto r = c_.preparar(sql);
            if (!r) return Fallo(r.error());
            s = std::move(r).valor();
        }
        s->reiniciar();
        s->limpiar_vinculos();
        return &*s;
    }

private:
    Conexion& c_;
    std::optional<Sentencia> cache_[10];
};

enum : int {
    S_CARPETA_GUARDADA,
    S_CARPETA,
    S_INTERPRETE_ALBUM,
    S_INTERPRETE_PISTA,
    S_ALBUM,
    S_PISTA,
    S_PISTAS_DE_CARPETA,
    S_BORRAR_PISTA,
    S_RECUENTO,
    S_BORRAR_ALBUM_VACIO,
};

struct CarpetaGuardada {
    int64_t mtime = 0;
    int64_t cantidad = 0;
    int64_t ultimo_escaneo = 0;
};

struct FilaPista {
    int64_t id;
    std::string ruta;
    std::string album_id;
};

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

// Estado de una llamada a indexar_carpeta_raiz.
//
// Transacciones: cada carpeta se escribe dentro de su propio SAVEPOINT, y los
// savepoints de varias carpetas seguidas comparten una transacción que se
// confirma cada poco (tiempo o número de carpetas) y al final. Si una carpeta
// falla, solo ella se deshace y las anteriores se confirman: el mismo efecto
// que una transacción por carpeta, sin pagar una confirmación (y su escritura
// del registro WAL) por cada carpeta.
class Indexador {
public:
    Indexador(Conexion& c, const OpcionesEscaneo& o, int64_t hora) : c_(c), sql_(c), opciones_(o), hora_(hora) {}
    ~Indexador() {
        if (lote_abierto_) (void)c_.ejecutar("ROLLBACK");
    }

    // `mtime` y `listado`: la hora de modificación y el listado de la carpeta.
    ResultadoVacio carpeta(const fs::path& carpeta, int64_t mtime, ListadoBruto&& listado, ResumenEscaneo& resumen);
    // Confirma lo que quede pendiente (al final de la raíz, o tras un fallo).
    ResultadoVacio confirmar_lote();

private:
    ResultadoVacio abrir_lote();
    // Antes de cada carpeta: confirma el lote si ya es largo y abre otro.
    ResultadoVacio turno_de_lote();
    ResultadoVacio abrir_carpeta();
    ResultadoVacio cerrar_carpeta();
    void deshacer_carpeta();

    std::optional<CarpetaGuardada> guardada(const std::string& ruta_texto);
    std::vector<FilaPista> filas_de_carpeta(const std::string& ruta_texto);
    bool lrc_cambiado(const ListadoCarpeta& l, const CarpetaGuardada& g);
    void registrar_vacia(const std::string& ruta_texto, int64_t mtime, const ListadoCarpeta& l);
    ResultadoVacio escribir(const fs::path& carpeta, const std::string& ruta_texto, int64_t mtime,
                            const ListadoCarpeta& l, std::vector<PistaEscaneada>& pistas,
                            const ImagenesCarpeta& imagenes, ResumenEscaneo& resumen);
    // Borra las filas de archivos que ya no están y recalcula los álbumes tocados.
    void borrar_desaparecidas(const std::vector<FilaPista>& filas, const ListadoCarpeta& l,
                              std::set<std::string>& albumes);
    ResultadoVacio recontar(const std::set<std::string>& albumes);

    Conexion& c_;
    Sentencias sql_;
    const OpcionesEscaneo& opciones_;
    int64_t hora_;
    bool lote_abierto_ = false;
    int carpetas_en_lote_ = 0;
    std::chrono::steady_clock::time_point inicio_lote_;
};

constexpr int CARPETAS_POR_LOTE = 64;
constexpr auto DURACION_LOTE = std::chrono::milliseconds(200);

ResultadoVacio Indexador::abrir_lote() {
    if (lote_abierto_) return {};
    if (auto r = c_.ejecutar("BEGIN DEFERRED"); !r) return r;
    lote_abierto_ = true;
    carpetas_en_lote_ = 0;
    inicio_lote_ = std::chrono::steady_clock::now();
    return {};
}

ResultadoVacio Indexador::turno_de_lote() {
    if (lote_abierto_ && (carpetas_en_lote_ >= CARPETAS_POR_LOTE ||
                          std::chrono::steady_clock::now() - inicio_lote_ >= DURACION_LOTE)) {
        if (auto r = confirmar_lote(); !r) return r;
    }
    // También las carpetas sin cambios leen dentro del lote: una transacción de
    // lectura para muchas consultas en vez de una por consulta.
    (void)abrir_lote();
    ++carpetas_en_lote_;
    return {};
}

ResultadoVacio Indexador::abrir_carpeta() {
    if (auto r = abrir_lote(); !r) return r;
    return c_.ejecutar("SAVEPOINT carpeta");
}

ResultadoVacio Indexador::cerrar_carpeta() { return c_.ejecutar("RELEASE carpeta"); }

void Indexador::deshacer_carpeta() {
    (void)c_.ejecutar("ROLLBACK TO carpeta");
    (void)c_.ejecutar("RELEASE carpeta");
}

ResultadoVacio Indexador::confirmar_lote() {
    if (!lote_abierto_) return {};
    lote_abierto_ = false;
    if (auto r = c_.ejecutar("COMMIT"); !r) {
        // Sigue dentro de la transacción: se deshace y el error se devuelve.
        (void)c_.ejecutar("ROLLBACK");
        return r;
    }
    return {};
}

std::optional<CarpetaGuardada> Indexador::guardada(const std::string& ruta_texto) {
    auto s = sql_.obtener(S_CARPETA_GUARDADA, SQL_CARPETA_GUARDADA);
    if (!s) return std::nullopt;
    Sentencia& st = **s;
    if (!vincular(st, ruta_texto)) return std::nullopt;
    auto paso = st.paso();
    if (!paso || !*paso) return std::nullopt;
    lib::sqlite::LectorFila fila(st);
    CarpetaGuardada g{fila.entero(0), fila.entero(1), fila.entero(2)};
    st.reiniciar();
    if (!fila.valida()) return std::nullopt;
    return g;
}

std::vector<FilaPista> Indexador::filas_de_carpeta(const std::string& ruta_texto) {
    std::vector<FilaPista> filas;
    std::string prefijo = ruta_texto;
    if (prefijo.empty() || prefijo.back() != '/') prefijo += '/';
    std::string tope = prefijo;
    tope.back() = static_cast<char>('/' + 1);
    auto s = sql_.obtener(S_PISTAS_DE_CARPETA, SQL_PISTAS_DE_CARPETA);
    if (!s) return filas;
    Sentencia& st = **s;
    if (!vincular(st, prefijo, tope)) return filas;
    while (true) {
        auto paso = st.paso();
        if (!paso || !*paso) break;
        lib::sqlite::LectorFila f(st);
        FilaPista fila{f.entero(0), f.texto(1), f.texto(2)};
        if (!f.valida()) continue;
        // Solo archivos directamente en la carpeta, no en sus subcarpetas.
        if (fila.ruta.find('/', prefijo.size()) != std::string::npos) continue;
        filas.push_back(std::move(fila));
    }
    st.reiniciar();
    return filas;
}

bool Indexador::lrc_cambiado(const ListadoCarpeta& l, const CarpetaGuardada& g) {
    for (const auto& lrc : l.lrc)
        if (mtime_segundos(lrc) >= g.ultimo_escaneo) return true;
    return false;
}

void Indexador::borrar_desaparecidas(const std::vector<FilaPista>& filas, const ListadoCarpeta& l,
                                     std::set<std::string>& albumes) {
    // Solo un listado completo de una carpeta con algo dentro dice qué falta:
    // una carpeta vacía puede ser el punto de montaje de un disco ausente.
    if (!l.legible || l.entradas.empty()) return;
    for (const auto& f : filas) {
        if (l.archivos().count(archivo_de_ruta_virtual(f.ruta))) continue;
        auto s = sql_.obtener(S_BORRAR_PISTA, SQL_BORRAR_PISTA);
        if (!s) return;
        if (ejecutar_con(**s, f.id)) albumes.insert(f.album_id);
    }
}

ResultadoVacio Indexador::recontar(const std::set<std::string>& albumes) {
    for (const auto& id : albumes) {
        auto s = sql_.obtener(S_RECUENTO, SQL_RECUENTO);
        if (!s) return Fallo(con_prefijo("Error recalculando total de pistas: ", s.error()));
        if (auto r = ejecutar_con(**s, id); !r)
            return Fallo(con_prefijo("Error recalculando total de pistas: ", r.error()));
    }
    // Un álbum que se quedó sin pistas desaparece (su intérprete se queda).
    for (const auto& id : albumes) {
        auto s = sql_.obtener(S_BORRAR_ALBUM_VACIO, SQL_BORRAR_ALBUM_VACIO);
        if (!s) break;
        (void)ejecutar_con(**s, id);
    }
    return {};
}

void Indexador::registrar_vacia(const std::string& ruta_texto, int64_t mtime, const ListadoCarpeta& l) {
    // Una carpeta que se quedó sin audio suelta las filas de lo que tenía.
    std::vector<FilaPista> filas = filas_de_carpeta(ruta_texto);
    if (!abrir_carpeta()) return;  // sin transacción no se escribe nada; se ignora
    if (!filas.empty()) {
        std::set<std::string> albumes;
        borrar_desaparecidas(filas, l, albumes);
        (void)recontar(albumes);
    }
    auto s = sql_.obtener(S_CARPETA, SQL_CARPETA);
    if (s) (void)ejecutar_con(**s, ruta_texto, mtime, int64_t{0}, hora_);
    if (!cerrar_carpeta()) deshacer_carpeta();
}

ResultadoVacio Indexador::escribir(const fs::path& carpeta, const std::string& ruta_texto, int64_t mtime,
                                   const ListadoCarpeta& l, std::vector<PistaEscaneada>& pistas,
                                   const ImagenesCarpeta& imagenes, ResumenEscaneo& resumen) {
    // Valores de la carpeta.
    std::vector<const MetadatosExtraidos*> metadatos;
    metadatos.reserve(pistas.size());
    for (const auto& p : pistas) metadatos.push_back(&p.metadatos);
    const std::string titulo_album = album_de_carpeta(metadatos, carpeta);
    const std::string nombre_interprete = interprete_de_carpeta(metadatos, carpeta);
    const std::string id_interprete = generar_slug(nombre_interprete);
    const std::string album_id = id_album(id_interprete, titulo_album);
    std::optional<std::string> genero_album;
    for (const auto& p : pistas) {
        std::string_view g = recortar(p.metadatos.genero);
        if (!g.empty()) {
            genero_album = std::string(g);
            break;
        }
    }
    std::optional<int64_t> anio_album;
    for (const auto& p : pistas)
        if (p.metadatos.anio) {
            anio_album = *p.metadatos.anio;
            break;
        }
    const std::vector<FilaPista> filas_previas = filas_de_carpeta(ruta_texto);

    if (auto r = abrir_carpeta(); !r) return Fallo(con_prefijo("Error en transacción SQLite: ", r.error()));
    // Deshace lo escrito de esta carpeta ante cualquier salida con error.
    struct Deshacer {
        Indexador& i;
        bool activo = true;
        ~Deshacer() {
            if (activo) i.deshacer_carpeta();
        }
    } deshacer{*this};

    // 2. Intérprete del álbum.
    {
        auto s = sql_.obtener(S_INTERPRETE_ALBUM, SQL_INTERPRETE_ALBUM);
        if (!s) return Fallo(con_prefijo("Error guardando intérprete del álbum: ", s.error()));
        if (auto r = ejecutar_con(**s, id_interprete, nombre_interprete, genero_album, imagenes.foto_interprete,
                                  hora_);
            !r) return Fallo(con_prefijo("Error guardando intérprete del álbum: ", r.error()));
    }

    // 3. Carátula: la de la carpeta, o la incrustada en la primera pista que la tenga.
    std::optional<std::string> caratula = imagenes.caratula;
    if (!caratula) {
        std::vector<fs::path> archivos;
        archivos.reserve(pistas.size());
        for (const auto& p : pistas)
            if (p.puede_tener_caratula) archivos.push_back(p.ruta);
        caratula = guardar_caratula_incrustada(album_id, archivos, opciones_.carpeta_caratulas);
    }
    // 4. Historia del álbum.
    std::optional<std::string> historia = historia_de_carpeta(l.entradas);

    // 5. Álbum.
    {
        auto s = sql_.obtener(S_ALBUM, SQL_ALBUM);
        if (!s) return Fallo(con_prefijo("Error guardando álbum único: ", s.error()));
        if (auto r = ejecutar_con(**s, album_id, id_interprete, titulo_album, anio_album, genero_album, caratula,
                                  historia);
            !r) return Fallo(con_prefijo("Error guardando álbum único: ", r.error()));
    }

    // 6. Pistas.
    int64_t contador = 0;
    for (auto& p : pistas) {
        const MetadatosExtraidos& m = p.metadatos;
        std::string_view artista_recortado = recortar(m.artista);
        std::string artista = artista_recortado.empty() ? nombre_interprete : std::string(artista_recortado);
        std::string id_artista = generar_slug(artista);
        std::string_view titulo_recortado = recortar(m.titulo);
        std::string titulo = titulo_recortado.empty() ? std::string("Pista Sin Nombre") : std::string(titulo_recortado);
        std::string ruta_archivo = p.ruta_cue.empty() ? texto_de_ruta(p.ruta) : p.ruta_cue;

        if (id_artista != id_interprete) {
            auto s = sql_.obtener(S_INTERPRETE_PISTA, SQL_INTERPRETE_PISTA);
            if (s) (void)ejecutar_con(**s, id_artista, artista, texto_u_nulo(m.genero), hora_);
        }
        // El listado de la carpeta dice si el ".lrc" de un archivo suyo existe.
        auto padre = carpeta_padre(p.ruta);
        bool en_carpeta = padre && padre->native() == carpeta.native();
        LetraPista letra = letra_de_pista(p.ruta, m.letra, en_carpeta ? &l.archivos() : nullptr);
        bool lrc_manda = letra.ruta_lrc_local.has_value() && letra.letra_original.has_value() && letra.lrc_sincronizado;
        std::string formato = m.formato.empty() ? mayusculas(p.extension) : m.formato;

        auto s = sql_.obtener(S_PISTA, SQL_PISTA);
        if (!s) return Fallo(con_prefijo("Error guardando pista: ", s.error()));
        if (auto r = ejecutar_con(**s, album_id, id_artista, titulo, static_cast<int64_t>(m.numero_pista),
                                  static_cast<int64_t>(m.numero_disco), m.duracion_segundos, p.offset_segundos,
                                  ruta_archivo, formato, static_cast<int64_t>(m.sample_rate),
                                  static_cast<int64_t>(m.bits_per_sample), p.mtime_archivo, letra.ruta_lrc_local,
                                  letra.letra_original, int64_t{letra.lrc_sincronizado ? 1 : 0},
                                  int64_t{lrc_manda ? 1 : 0});
            !r) return Fallo(con_prefijo("Error guardando pista: ", r.error()));
        ++contador;
        ++resumen.actualizadas;
    }

    // Filas de archivos que ya no están en la carpeta, y recuento de los
    // álbumes que esta carpeta tocó (el suyo y los que tenían sus pistas).
    std::set<std::string> albumes{album_id};
    for (const auto& f : filas_previas) albumes.insert(f.album_id);
    borrar_desaparecidas(filas_previas, l, albumes);
    if (auto r = recontar(albumes); !r) return r;

    // 9. Registro de la carpeta.
    {
        auto s = sql_.obtener(S_CARPETA, SQL_CARPETA);
        if (!s) return Fallo(con_prefijo("Error guardando registro de carpeta: ", s.error()));
        if (auto r = ejecutar_con(**s, ruta_texto, mtime, contador, hora_); !r) return Fallo(con_prefijo("Error guardando registro de carpeta: ", r.error()));
    }

    // 10. Cerrar la carpeta; si falla, el guardián la deshace.
    if (auto r = cerrar_carpeta(); !r) return Fallo(con_prefijo("Error confirmando transacción SQLite: ", r.error()));
    deshacer.activo = false;
    return {};
}

ResultadoVacio Indexador::carpeta(const fs::path& carpeta, int64_t mtime, ListadoBruto&& listado,
                                  ResumenEscaneo& resumen) {
    if (auto r = turno_de_lote(); !r) return Fallo(con_prefijo("Error confirmando transacción SQLite: ", r.error()));
    ++resumen.analizadas;
    const std::string ruta_texto = texto_de_ruta(carpeta);
    const std::optional<CarpetaGuardada> previa = guardada(ruta_texto);

    ListadoCarpeta l = clasificar(std::move(listado));
    filtrar_imagenes_cd(l.audio);

    bool sin_cambios = previa && previa->mtime == mtime && mtime > 0 &&
                       previa->cantidad == static_cast<int64_t>(l.audio.size());
    // Un ".lrc" escrito desde el último escaneo cuenta como cambio aunque la
    // hora de la carpeta no se mueva (reescrito en su sitio).
    if (sin_cambios && l.cues.empty() && lrc_cambiado(l, *previa)) sin_cambios = false;
    if (sin_cambios && l.cues.empty()) {
        ++resumen.omitidas_por_mtime;
        return {};
    }
    if (l.audio.empty() && l.cues.empty()) {
        registrar_vacia(ruta_texto, mtime, l);
        return {};
    }

    ImagenesCarpeta imagenes = buscar_caratula_carpeta(carpeta, l.entradas);
    std::vector<PistaEscaneada> pistas;
    if (!l.cues.empty()) {
        if (auto cue = pistas_de_cue(carpeta, l, l.audio)) pistas = std::move(*cue);
        else pistas = pistas_sueltas(l.audio);
    } else {
        pistas = pistas_sueltas(l.audio);
    }
    return escribir(carpeta, ruta_texto, mtime, l, pistas, imagenes, resumen);
}

int64_t hora_actual() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() > 0 ? s.count() : 0;
}

uint64_t ms_desde(std::chrono::steady_clock::time_point inicio) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count());
}

}  // namespace

void listar_subcarpetas(const fs::path& carpeta, std::vector<fs::path>& lista) {
    bool raiz = true;
    recorrer_arbol(carpeta, [&](const fs::path& c, int64_t, ListadoBruto&&) {
        if (!raiz) lista.push_back(c);
        raiz = false;
        return true;
    });
}

Resultado<ResumenEscaneo> indexar_carpeta_raiz(BaseDatosBiblioteca& base, const fs::path& raiz,
                                               const OpcionesEscaneo& opciones) {
    const auto inicio = std::chrono::steady_clock::now();
    std::error_code ec;
    if (!fs::is_directory(raiz, ec))
        return Fallo("La ruta raíz " + ruta_entre_comillas(raiz) + " no es un directorio válido");
    const int64_t hora = hora_actual();

    // La raíz y cada carpeta bajo ella, en profundidad; cada una se procesa
    // al llegar a ella con el mismo listado que sirve para bajar a las suyas.
    ResumenEscaneo resumen;
    Indexador indexador(base.conexion, opciones, hora);
    std::optional<std::string> error;
    recorrer_arbol(raiz, [&](const fs::path& c, int64_t mtime, ListadoBruto&& listado) {
        if (auto r = indexador.carpeta(c, mtime, std::move(listado), resumen); !r) {
            error = r.error();
            return false;
        }
        return true;
    });
    if (error) {
        // Las carpetas anteriores se quedan confirmadas.
        (void)indexador.confirmar_lote();
        return Fallo(*error);
    }
    if (auto r = indexador.confirmar_lote(); !r)
        return Fallo(con_prefijo("Error confirmando transacción SQLite: ", r.error()));
    resumen.duracion_ms = ms_desde(inicio);
    return resumen;
}

ResumenEscaneo escanear_carpetas_musica(BaseDatosBiblioteca& base, const std::vector<fs::path>& raices,
                                        const OpcionesEscaneo& opciones) {
    const auto inicio = std::chrono::steady_clock::now();
    ResumenEscaneo total;
    for (const auto& raiz : raices) {
        std::error_code ec;
        if (!fs::is_directory(raiz, ec)) continue;
        auto r = indexar_carpeta_raiz(base, raiz, opciones);
        if (!r) continue;
        total.analizadas += r->analizadas;
        total.omitidas_por_mtime += r->omitidas_por_mtime;
        total.actualizadas += r->actualizadas;
    }
    total.duracion_ms = ms_desde(inicio);
    return total;
}

}  // namespace ridazer::biblioteca
