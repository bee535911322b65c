/*
 * Parses CUE sheets into albums and tracks, and builds the virtual paths that address a single
 * track inside an image file. parsear_cue reads a regular file of at most 16 MiB and splits it
 * into lines. It strips a leading BOM, decodes any line that is not UTF-8 as ISO-8859-1, and feeds
 * each line to LectorHoja. LectorHoja keeps the album-level fields plus one open track, closes the
 * track on each TRACK and at the end, and derives durations from consecutive starts. FILE names
 * are resolved against the sheet's folder by resolver_archivo_cue. leer_cue_de_hojas is a lighter
 * scan that keeps only the performer, the album title and the numbered, titled tracks.
 */
#include "biblioteca/parser_cue.h"
#include "comun/archivo_regular.h"
#include "comun/texto_utf8.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "biblioteca/claves_texto.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

namespace {

// Separates the real file path from the two-digit track number in a virtual path, e.g.
// "a.flac#cue_03". es_ruta_virtual_cue and archivo_de_ruta_virtual look for it anywhere in the
// string.
constexpr std::string_view MARCA_CUE = "#cue_";
constexpr std::string_view BOM_UTF8 = "\xEF\xBB\xBF";
// A file must be strictly larger than this to be picked by the last-resort scan in
// resolver_archivo_cue.
constexpr std::uintmax_t TAMANO_MINIMO_IMAGEN = 10u * 1024u * 1024u;
// Una hoja real ocupa unos pocos KiB; algo mucho mayor con extensión ".cue"
// no es una hoja y no se carga en memoria.
constexpr std::size_t TAMANO_MAXIMO_HOJA = 16u * 1024u * 1024u;

// --- Palabras separadas por espacios Unicode --------------------------------

struct Tramo {
    // Byte offsets into the line, as the half-open range [inicio, fin).
    std::size_t inicio;
    std::size_t fin;
};

std::vector<Tramo> palabras(std::string_view linea) {
    std::vector<Tramo> tramos;
    const auto* s = reinterpret_cast<const uint8_t*>(linea.data());
    const auto largo = static_cast<int32_t>(linea.size());
    int32_t i = 0;
    bool en_palabra = false;
    std::size_t inicio = 0;
    while (i < largo) {
        const int32_t antes = i;
        UChar32 c = 0;
        U8_NEXT(s, i, largo, c);
        // U8_NEXT gives a negative code point for an ill-formed byte sequence. Such bytes count as
        // part of a word, not as a separator.
        const bool espacio = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (!espacio && !en_palabra) {
            en_palabra = true;
            inicio = static_cast<std::size_t>(antes);
        } else if (espacio && en_palabra) {
            en_palabra = false;
            tramos.push_back({inicio, static_cast<std::size_t>(antes)});
        }
    }
    // A word that reaches the end of the line has no following space to close it.
    if (en_palabra) tramos.push_back({inicio, linea.size()});
    return tramos;
}

// Strips every leading and trailing quote rather than one balanced pair, and trims again
// afterwards, so `" Song "` gives Song.
std::string_view sin_comillas(std::string_view v) {
    v = recortar(v);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return recortar(v);
}

std::string quitar_bom(std::string texto) {
    // rfind at position 0 only tests for a prefix, and the mark is removed once.
    if (texto.rfind(BOM_UTF8, 0) == 0) texto.erase(0, BOM_UTF8.size());
    return texto;
}

bool empieza_sin_mayusculas(std::string_view linea, std::string_view prefijo) {
    return linea.size() >= prefijo.size() &&
           comun::iguales_sin_mayusculas_ascii(linea.substr(0, prefijo.size()), prefijo);
}

// --- Números ----------------------------------------------------------------

// Signo opcional y sólo dígitos ASCII, sin desbordar.
template <class Entero>
std::optional<Entero> leer_entero(std::string_view t) {
    // The sign is handled by hand because from_chars rejects '+'. The digit loop also rejects
    // spaces, decimals and a bare sign.
    bool negativo = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negativo = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // For signed types the minus is put back so that from_chars covers the full range. For
    // example, "-2147483648" fits int32 even though "2147483648" alone would not.
    if (negativo && std::numeric_limits<Entero>::is_signed) {
        std::string con_signo = "-";
        con_signo += t;
        Entero v{};
        const auto r = std::from_chars(con_signo.data(), con_signo.data() + con_signo.size(), v);
        if (r.ec != std::errc() || r.ptr != con_signo.data() + con_signo.size()) return std::nullopt;
        return v;
    }
    if (negativo) {
        // "-0" sin signo vale 0; cualquier otro negativo no cabe.
        if (t.find_first_not_of('0') == std::string_view::npos) return Entero{0};
        return std::nullopt;
    }
    Entero v{};
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // Overflow, such as "4294967296" for uint32, sets result_out_of_range and gives nothing.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<double> leer_real(std::string_view t) {
    // Allows exactly one leading '+', so "+-1" and "++1" are refused. Any '(' is refused too, so
    // forms like "nan(x)" do not pass.
    const bool mas = !t.empty() && t.front() == '+';
    if (mas) t.remove_prefix(1);
    if (t.empty() || t.find('(') != std::string_view::npos) return std::nullopt;
    if (mas && (t.front() == '+' || t.front() == '-')) return std::nullopt;
    double v = 0.0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars leaves `v` untouched when the value is out of range, which is why the text is
    // parsed again.
    if (r.ec == std::errc::result_out_of_range && r.ptr == t.data() + t.size()) {
        // Fuera del rango de double: infinito o cero, como lo redondea strtod.
        const std::string copia(t);
        return std::strtod(copia.c_str(), nullptr);
    }
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// --- Resolución de FILE -----------------------------------------------------

// Las entradas en el orden en que el sistema de archivos las da.
std::vector<fs::path> listar_entradas(const fs::path& carpeta) {
    std::vector<fs::path> entradas;
    std::error_code ec;
    // An empty folder means the current directory. Its entries are returned as bare file names so
    // they stay relative, like the input.
    fs::directory_iterator it(carpeta.empty() ? fs::path(".") : carpeta, ec);
    if (ec) return entradas;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An error partway through keeps the entries gathered so far. If the folder cannot be
        // opened, the list is empty.
        if (ec) break;
        entradas.push_back(carpeta.empty() ? it->path().filename() : it->path());
    }
    return entradas;
}

bool existe(const fs::path& p) {
    std::error_code ec;
    const auto estado = fs::status(p, ec);
    // A status error and not_found both count as absent.
    return !ec && estado.type() != fs::file_type::not_found;
}

// Una entrada de la carpeta de p cuyo nombre coincide sin mirar mayúsculas.
std::optional<fs::path> coincidencia_sin_mayusculas(const fs::path& p) {
    const std::string buscado = p.filename().string();
    // The first match in directory order wins, so when two names differ only in case the result
    // depends on the file system.
    for (const auto& entrada : listar_entradas(p.parent_path())) {
        if (iguales_sin_mayusculas(entrada.filename().string(), buscado)) return entrada;
    }
    return std::nullopt;
}

std::optional<fs::path> existente(const fs::path& p) {
    // The exact path is tried first, and the parent folder is listed only when that fails.
    if (existe(p)) return p;
    return coincidencia_sin_mayusculas(p);
}

bool es_nombre_absoluto(std::string_view nombre) {
    // A backslash has already been turned into '/' by resolver_archivo_cue, so "\x" is caught here
    // too.
    if (!nombre.empty() && nombre.front() == '/') return true;
    // Letra de unidad ("C:" …): una ruta de otra máquina.
    return nombre.size() >= 2 && nombre[1] == ':' &&
           ((nombre[0] >= 'A' && nombre[0] <= 'Z') || (nombre[0] >= 'a' && nombre[0] <= 'z'));
}

// --- Estado de la lectura completa ------------------------------------------

struct PistaAbierta {
    // Set only after a TRACK whose number parsed, until that track is closed. While it is set,
    // TITLE and PERFORMER go to the track instead of the album.
    bool dentro = false;
    std::uint32_t numero = 0;
    std::string titulo;
    std::string artista;
    double inicio = 0.0;
    // The current FILE as it was when TRACK was seen and when INDEX 01 was seen. cerrar_pista
    // prefers the INDEX one.
    std::optional<fs::path> archivo_en_track;
    std::optional<fs::path> archivo_en_index;
};

// Takes lines in order. terminar must be called once after the last line to close the open track
// and compute durations.
class LectorHoja {
public:
    explicit LectorHoja(fs::path carpeta) : carpeta_(std::move(carpeta)) {}

    void linea(std::string_view bruta) {
        const std::string_view l = recortar(bruta);
        if (l.empty()) return;
        const auto ps = palabras(l);
        if (ps.empty()) return;
        // Only the command word is upper-cased for matching, and values keep their case.
        const std::string comando = mayusculas(l.substr(ps[0].inicio, ps[0].fin - ps[0].inicio));
        auto palabra = [&](std::size_t i) -> std::optional<std::string_view> {
            if (i >= ps.size()) return std::nullopt;
            return l.substr(ps[i].inicio, ps[i].fin - ps[i].inicio);
        };
        // Takes everything after word i with the outer quotes removed, so inner spaces survive:
        // TITLE "Two  Words" gives Two  Words.
        auto valor_tras = [&](std::size_t i) -> std::string {
            if (i >= ps.size()) return {};
            return std::string(sin_comillas(l.substr(ps[i].fin)));
        };

        if (comando == "REM") {
            const auto sub = palabra(1);
            if (!sub) return;
            const std::string clave = mayusculas(*sub);
            const std::string valor = valor_tras(1);
            if (clave == "GENRE") {
                genero_ = valor;
            } else if (clave == "DATE" || clave == "YEAR") {
                // A DATE that is not a plain integer, such as "2001/05", leaves the year
                // unchanged. Other REM keys are ignored.
                if (auto a = leer_entero<std::int32_t>(valor)) anio_ = *a;
            }
        } else if (comando == "FILE") {
            const std::string_view resto = l.substr(ps[0].fin);
            std::string nombre;
            const auto q1 = resto.find('"');
            const auto q2 = q1 == std::string_view::npos ? q1 : resto.find('"', q1 + 1);
            // A quoted name is taken whole between the first two quotes, keeping its spaces.
            // Without a closing quote, only the first word after FILE is used.
            if (q2 != std::string_view::npos) {
                nombre = std::string(resto.substr(q1 + 1, q2 - q1 - 1));
            } else if (auto p = palabra(1)) {
                nombre = std::string(*p);
            }
            // Every FILE replaces the current file, and an unresolvable name leaves no current
            // file.
            archivo_ = resolver_archivo_cue(carpeta_, nombre);
        } else if (comando == "TRACK") {
            // The previous track is closed before the new one starts. A missing number reads as 1.
            // An unparsable number leaves the track closed, so its TITLE and PERFORMER fall to the
            // album fields if those are still empty.
            cerrar_pista();
            const std::string_view texto_numero = palabra(1).value_or("1");
            const auto numero = leer_entero<std::uint32_t>(texto_numero);
            pista_ = PistaAbierta{};
            pista_.dentro = numero.has_value();
            pista_.numero = numero.value_or(0);
            pista_.archivo_en_track = archivo_;
        } else if (comando == "INDEX") {
            const auto n = palabra(1);
            // Only INDEX 01 sets the start; INDEX 00 and later indices are ignored.
            if (n && (*n == "1" || *n == "01")) {
                if (auto t = palabra(2)) {
                    pista_.inicio = parsear_tiempo_cue(*t);
                    pista_.archivo_en_index = archivo_;
                }
            }
        } else if (comando == "TITLE") {
            std::string v = valor_tras(0);
            if (pista_.dentro) {
                pista_.titulo = std::move(v);
            } else if (titulo_.empty()) {
                titulo_ = std::move(v);
            }
        } else if (comando == "PERFORMER") {
            std::string v = valor_tras(0);
            if (pista_.dentro) {
                pista_.artista = std::move(v);
            } else if (artista_.empty()) {
                artista_ = std::move(v);
            }
        }
    }

    std::optional<HojaCue> terminar() {
        cerrar_pista();
        // A sheet with no closable track yields nothing.
        if (pistas_.empty()) return std::nullopt;
        // A track's duration is the next start minus its own when both share a file, clamped at 0.
        // For example, starts 0 and 185.5 give 185.5. The last track and any track before a file
        // change keep their default.
        for (std::size_t i = 0; i + 1 < pistas_.size(); ++i) {
            auto& p = pistas_[i];
            const auto& siguiente = pistas_[i + 1];
            // Entre archivos distintos no hay resta que valga: queda por saber.
            if (siguiente.archivo == p.archivo) p.duracion = std::max(0.0, siguiente.inicio - p.inicio);
        }
        HojaCue hoja;
        hoja.titulo = titulo_.empty() ? "Álbum Desconocido" : titulo_;
        hoja.artista = artista_.empty() ? "Artista Desconocido" : artista_;
        // The album file is the last FILE seen.
        hoja.archivo = archivo_;
        hoja.genero = genero_;
        hoja.anio = anio_;
        hoja.pistas = std::move(pistas_);
        return hoja;
    }

private:
    void cerrar_pista() {
        if (!pista_.dentro) return;
        const std::optional<fs::path>& archivo =
            pista_.archivo_en_index ? pista_.archivo_en_index
                                    : (pista_.archivo_en_track ? pista_.archivo_en_track : archivo_);
        // A track with no resolvable file is dropped.
        if (!archivo) return;
        PistaCue p;
        p.numero = pista_.numero;
        p.titulo = pista_.titulo.empty() ? titulo_pista_cue(pista_.numero) : pista_.titulo;
        // A missing performer takes the album performer as it stands at closing time.
        p.artista = pista_.artista.empty() ? artista_ : pista_.artista;
        p.archivo = *archivo;
        p.inicio = pista_.inicio;
        pistas_.push_back(std::move(p));
        // Cleared so that the next TRACK or terminar does not push the same track again.
        pista_.dentro = false;
    }

    fs::path carpeta_;
    std::string titulo_;
    std::string artista_;
    std::optional<std::string> genero_;
    std::optional<std::int32_t> anio_;
    std::optional<fs::path> archivo_;
    PistaAbierta pista_;
    std::vector<PistaCue> pistas_;
};

}  // namespace

// Tries the exact path, then the same name in any case, then the same stem with each audio
// extension, then any audio file over 10 MiB in the folder. If all of these fail, the joined path
// is returned anyway. Nothing is returned only for an empty name, an absolute name or a name
// containing "..".
std::optional<fs::path> resolver_archivo_cue(const fs::path& carpeta_hoja, std::string_view nombre_bruto) {
    // Las hojas hechas en Windows separan con "\".
    std::string nombre(nombre_bruto);
    std::replace(nombre.begin(), nombre.end(), '\\', '/');
    if (nombre.empty() || es_nombre_absoluto(nombre)) return std::nullopt;
    const fs::path relativo(nombre);
    // Any ".." component is refused, so a name cannot reach outside the sheet's folder.
    for (const auto& parte : relativo) {
        if (parte == "..") return std::nullopt;
    }
    const fs::path p = carpeta_hoja / relativo;

    if (auto e = existente(p)) return e;

    for (const char* ext : {"flac", "ape", "wav", "wv", "mp3"}) {
        fs::path q = p;
        q.replace_extension(ext);
        if (auto e = existente(q)) return e;
    }

    // The first large audio file in directory order is taken, for sheets whose FILE name does not
    // match any file.
    for (const auto& entrada : listar_entradas(carpeta_hoja)) {
        std::error_code ec;
        if (!fs::is_regular_file(entrada, ec) || ec) continue;
        const std::string ext = minusculas(entrada.extension().string());
        if (ext != ".wv" && ext != ".ape" && ext != ".wav" && ext != ".mp3" && ext != ".flac") continue;
        const auto tamano = fs::file_size(entrada, ec);
        if (!ec && tamano > TAMANO_MINIMO_IMAGEN) return entrada;
    }

    return p;
}

std::optional<HojaCue> parsear_cue(const fs::path& ruta_cue) {
    // Sólo un archivo regular: una tubería o un dispositivo con nombre ".cue"
    // no deja al escaneo esperando.
    const auto contenido = comun::leer_archivo_regular(ruta_cue, TAMANO_MAXIMO_HOJA);
    if (!contenido) return std::nullopt;

    // Relative FILE names resolve against the sheet's own folder.
    LectorHoja lector(ruta_cue.parent_path());
    std::string_view resto = *contenido;
    bool primera = true;
    while (!resto.empty()) {
        const auto fin = resto.find('\n');
        std::string linea(resto.substr(0, fin));
        // A final line with no newline is still processed, and a trailing newline adds no empty
        // line.
        resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
        if (!linea.empty() && linea.back() == '\r') linea.pop_back();
        // The BOM is removed before the UTF-8 check. Otherwise, a first line with 8-bit bytes
        // would be decoded together with the BOM.
        if (primera) {
            linea = quitar_bom(std::move(linea));
            primera = false;
        }
        // Hojas de programas viejos vienen en ISO-8859-1: esa línea se lee así.
        if (!comun::es_utf8_valido(linea)) linea = decodificar_latin1(linea);
        lector.linea(linea);
    }
    return lector.terminar();
}

// Splits on ':'. MM:SS:FF counts frames at 75 per second, so "03:05:30" gives 180 + 5 + 0.4 =
// 185.4. MM:SS adds minutes and seconds. Any other number of parts gives 0, and an unreadable part
// counts as 0.
double parsear_tiempo_cue(std::string_view texto) {
    std::vector<double> partes;
    std::size_t inicio = 0;
    while (true) {
        const auto fin = texto.find(':', inicio);
        const std::string_view parte = texto.substr(inicio, fin == std::string_view::npos ? fin : fin - inicio);
        partes.push_back(leer_real(parte).value_or(0.0));
        if (fin == std::string_view::npos) break;
        inicio = fin + 1;
    }
    if (partes.size() == 2) return partes[0] * 60.0 + partes[1];
    if (partes.size() == 3) return partes[0] * 60.0 + partes[1] + partes[2] / 75.0;
    return 0.0;
}

std::optional<InfoCueCarpeta> leer_cue_de_carpeta(const fs::path& carpeta) {
    std::error_code ec;
    // Opening is tested here because listar_entradas hides that error.
    fs::directory_iterator prueba(carpeta, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> hojas;
    for (const auto& entrada : listar_entradas(carpeta)) {
        const std::string ext = entrada.extension().string();
        // The extension must be exactly four bytes and match ".cue" in any ASCII case, e.g.
        // ".CUE".
        if (ext.size() == 4 && empieza_sin_mayusculas(ext, ".cue")) hojas.push_back(entrada);
    }
    return leer_cue_de_hojas(hojas);
}

// Sheets are tried in the given order. The first one that yields a performer, an album title or a
// track wins, and unreadable or empty sheets are skipped.
std::optional<InfoCueCarpeta> leer_cue_de_hojas(const std::vector<fs::path>& hojas) {
    for (const auto& entrada : hojas) {
        auto contenido = comun::leer_archivo_regular(entrada, TAMANO_MAXIMO_HOJA);
        if (!contenido) continue;
        // La marca de orden sale antes de mirar la codificación: con un byte
        // de 8 bits en otra línea, leída en ISO-8859-1, taparía la primera.
        const std::string texto = quitar_bom(std::move(*contenido));

        InfoCueCarpeta info;
        bool dentro = false;
        PistaInfoCue actual;
        auto cerrar = [&] {
            // A track with number 0 (missing or unparsable) or with no title is dropped.
            if (dentro && actual.numero != 0 && !actual.titulo.empty()) info.pistas.push_back(actual);
        };
        auto valor_desde = [](std::string_view l, std::size_t n) { return std::string(sin_comillas(l.substr(n))); };
        auto tras_prefijo = [](std::string_view l, std::string_view prefijo) {
            // The keyword must be followed by a space or tab, so a bare "TITLE" or "TITLES" does
            // not match.
            return empieza_sin_mayusculas(l, prefijo) && l.size() > prefijo.size() &&
                   (l[prefijo.size()] == ' ' || l[prefijo.size()] == '\t');
        };

        std::size_t pos = 0;
        // Using <= lets an empty text still run once. The break after the last segment ends the
        // loop.
        while (pos <= texto.size()) {
            const auto fin = texto.find('\n', pos);
            std::string_view l = std::string_view(texto).substr(pos, fin == std::string::npos ? std::string::npos : fin - pos);
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            // Como en la lectura completa: sólo la línea que no es UTF-8 se lee en ISO-8859-1.
            std::string decodificada;
            if (!comun::es_utf8_valido(l)) {
                decodificada = decodificar_latin1(l);
                l = decodificada;
            }
            l = recortar(l);
            if (tras_prefijo(l, "TRACK")) {
                cerrar();
                const auto ps = palabras(l);
                actual = PistaInfoCue{};
                if (ps.size() > 1) {
                    actual.numero = leer_entero<std::uint32_t>(l.substr(ps[1].inicio, ps[1].fin - ps[1].inicio)).value_or(0);
                }
                dentro = true;
            } else if (tras_prefijo(l, "PERFORMER")) {
                // 10 and 6 are the lengths of "PERFORMER" and "TITLE" plus their one separator;
                // tras_prefijo guarantees the line is that long.
                std::string v = valor_desde(l, 10);
                if (dentro) {
                    actual.artista = std::move(v);
                } else if (info.artista.empty()) {
                    info.artista = std::move(v);
                }
            } else if (tras_prefijo(l, "TITLE")) {
                std::string v = valor_desde(l, 6);
                if (dentro) {
                    actual.titulo = std::move(v);
                } else if (info.album.empty()) {
                    info.album = std::move(v);
                }
            }
            if (fin == std::string::npos) break;
            pos = fin + 1;
        }
        cerrar();

        if (!info.artista.empty() || !info.album.empty() || !info.pistas.empty()) return info;
    }
    return std::nullopt;
}

// {:02} pads to two digits, so 3 gives "Pista 03", while 100 stays "Pista 100".
std::string titulo_pista_cue(std::uint32_t numero) { return fmt::format("Pista {:02}", numero); }

std::string ruta_virtual_cue(const fs::path& archivo, std::uint32_t numero) {
    return fmt::format("{}{}{:02}", archivo.string(), MARCA_CUE, numero);
}

// Any occurrence of the marker counts, even one inside a real file name.
bool es_ruta_virtual_cue(std::string_view ruta) { return ruta.find(MARCA_CUE) != std::string_view::npos; }

std::string archivo_de_ruta_virtual(std::string_view ruta) {
    // Cuts at the first marker. A path with no marker is returned whole, because find gives npos.
    return std::string(ruta.substr(0, ruta.find(MARCA_CUE)));
}

}  // namespace ridazer::biblioteca
