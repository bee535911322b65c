/*
 * Builds and parses songbook sheet files. Writing produces a "---" header block followed by the
 * body, under a sanitized "Artist - Title.md" name, and replaces the file atomically. Reading
 * takes values from the header first, then from ChordPro directives in the body, then from the
 * file name, and falls back to fixed defaults. Reading also decides the format: a body without any
 * "[" that has at least one chord-over-lyrics line is "lacuerda_txt". es_linea_de_acordes splits
 * words on Unicode White_Space and counts the words that translate to chord names.
 */
#include "musica/cancionero/hoja.h"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo/texto.h"
#include "comun/archivo_regular.h"
#include "musica/acordes.h"

namespace ridazer::musica {

using biblioteca::recortar;
namespace fs = std::filesystem;

namespace {

// Cada salto de línea (CR LF, CR o LF) de un valor de la cabecera, un blanco.
std::string en_una_linea(std::string_view v) {
    // Example: "a\r\nb\rc\nd" becomes "a b c d"; a CR LF pair yields a single blank, not two.
    std::string r;
    r.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r') {
            r += ' ';
            if (i + 1 < v.size() && v[i + 1] == '\n') ++i;
        } else if (v[i] == '\n') {
            r += ' ';
        } else {
            r += v[i];
        }
    }
    return r;
}

// Líneas separadas por LF; un CR justo antes del LF se quita; un LF final no
// abre otra línea.
std::vector<std::string_view> dividir_lineas(std::string_view texto) {
    // Example: "x\r\ny\n" gives {"x", "y"}; "" gives no lines; "\n\n" gives two empty lines. The
    // views point into the caller's text, which must outlive them.
    std::vector<std::string_view> lineas;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        std::size_t fin = texto.find('\n', inicio);
        if (fin == std::string_view::npos) {
            lineas.push_back(texto.substr(inicio));
            break;
        }
        std::string_view l = texto.substr(inicio, fin - inicio);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lineas.push_back(l);
        inicio = fin + 1;
    }
    return lineas;
}

std::string_view quitar_extremos(std::string_view v, char c) {
    while (!v.empty() && v.front() == c) v.remove_prefix(1);
    while (!v.empty() && v.back() == c) v.remove_suffix(1);
    return v;
}

bool empieza(std::string_view t, std::string_view p) { return t.substr(0, p.size()) == p; }

// Las palabras de una línea, separadas por espacio Unicode (White_Space).
std::vector<std::string_view> palabras(std::string_view linea) {
    // U8_NEXT sets c negative on a malformed UTF-8 sequence; such bytes count as word characters,
    // so invalid input is kept inside words rather than dropped.
    std::vector<std::string_view> r;
    const auto* s = reinterpret_cast<const uint8_t*>(linea.data());
    const auto largo = static_cast<int32_t>(linea.size());
    int32_t i = 0;
    int32_t inicio = -1;
    while (i < largo) {
        const int32_t antes = i;
        UChar32 c = 0;
        U8_NEXT(s, i, largo, c);
        const bool espacio = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (espacio && inicio >= 0) {
            r.push_back(linea.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(antes - inicio)));
            inicio = -1;
        } else if (!espacio && inicio < 0) {
            inicio = antes;
        }
    }
    if (inicio >= 0) r.push_back(linea.substr(static_cast<std::size_t>(inicio)));
    return r;
}

// Una directiva ChordPro de título, artista o tonalidad: su campo y su valor.
enum class Campo { Ninguno, Titulo, Artista, Tonalidad };
struct Directiva {
    Campo campo = Campo::Ninguno;
    std::string valor;
};

// Matching happens on the trimmed line, so leading blanks are allowed. Example: "  {t: Hola }"
// gives Titulo with value "Hola"; "{title:Hola}}" also gives "Hola", since every trailing "}" is
// removed.
Directiva directiva(std::string_view linea) {
    const std::string_view t = recortar(linea);
    struct Forma {
        std::string_view larga, corta;
        Campo campo;
    };
    for (const Forma& f : {Forma{"{title:", "{t:", Campo::Titulo}, Forma{"{artist:", "{a:", Campo::Artista},
                           Forma{"{key:", "{k:", Campo::Tonalidad}}) {
        if (!empieza(t, f.larga) && !empieza(t, f.corta)) continue;
        std::string_view v = t;
        // The long prefix is tried first; "{t:" cannot match a line starting "{title:" because the
        // colon must be the third character, so only one prefix is ever removed in practice.
        if (empieza(v, f.larga)) v.remove_prefix(f.larga.size());
        if (empieza(v, f.corta)) v.remove_prefix(f.corta.size());
        while (!v.empty() && v.back() == '}') v.remove_suffix(1);
        return {f.campo, std::string(recortar(v))};
    }
    return {};
}

}  // namespace

std::string nombre_archivo_hoja(std::string_view artista, std::string_view titulo) {
    return biblioteca::sanear_nombre_archivo(artista) + " - " + biblioteca::sanear_nombre_archivo(titulo) + ".md";
}

std::string contenido_archivo_hoja(const CabeceraHoja& c, std::string_view cuerpo) {
    auto linea = [](std::string_view clave, std::string_view valor) {
        return std::string(clave) + ": \"" + en_una_linea(valor) + "\"\n";
    };
    // The header keys are English regardless of the names leer_hoja also accepts, so a written
    // file reads back with the same title, artist, key, tuning and format.
    std::string r = "---\n";
    r += linea("title", c.titulo);
    r += linea("artist", c.artista);
    r += linea("key", c.tonalidad.value_or(""));
    r += linea("tuning", c.afinacion);
    r += linea("format", c.formato);
    r += "---\n\n";
    r += cuerpo;
    r += '\n';
    return r;
}

comun::Resultado<fs::path> escribir_archivo_hoja(const fs::path& carpeta, const CabeceraHoja& cabecera,
                                                 std::string_view cuerpo) {
    // The file name comes only from artist and title, so saving two sheets with the same pair
    // replaces the earlier file.
    const fs::path destino = carpeta / nombre_archivo_hoja(cabecera.artista, cabecera.titulo);
    const std::string contenido = contenido_archivo_hoja(cabecera, cuerpo);
    if (!comun::escribir_archivo_atomico(destino, contenido))
        return comun::Fallo("No se pudo escribir la hoja " + biblioteca::texto_de_ruta(destino));
    return destino;
}

HojaLeida leer_hoja(std::string_view texto, const std::optional<std::string>& nombre) {
    const std::vector<std::string_view> lineas = dividir_lineas(texto);
    HojaLeida h;
    std::optional<std::string> afinacion;
    std::optional<std::string> formato;

    // The header block is only recognized when the very first line, trimmed, is "---"; a "---"
    // later in the text is treated as ordinary body.
    std::size_t primera_del_cuerpo = 0;
    if (!lineas.empty() && recortar(lineas[0]) == "---") {
        std::size_t i = 1;
        for (; i < lineas.size(); ++i) {
            if (recortar(lineas[i]) == "---") break;
            const std::size_t dos_puntos = lineas[i].find(':');
            // Header lines without a colon are ignored. Unknown keys are read but discarded; keys
            // are compared lowercased, so "Title" and "TITULO" both work.
            if (dos_puntos == std::string_view::npos) continue;
            const std::string clave = biblioteca::minusculas(recortar(lineas[i].substr(0, dos_puntos)));
            // Only the outermost quote characters are removed. Example: `  "Hola"  ` gives Hola
            // and `'it''s'` gives it''s; inner quotes stay.
            std::string valor(
                quitar_extremos(quitar_extremos(recortar(lineas[i].substr(dos_puntos + 1)), '"'), '\''));
            if (clave == "title" || clave == "titulo") h.titulo = std::move(valor);
            else if (clave == "artist" || clave == "artista") h.artista = std::move(valor);
            else if (clave == "key" || clave == "tono" || clave == "tonalidad") h.tonalidad = std::move(valor);
            else if (clave == "tuning" || clave == "afinacion") afinacion = std::move(valor);
            else if (clave == "format" || clave == "formato") formato = std::move(valor);
        }
        primera_del_cuerpo = i + 1;  // sin cierre, pasa del final: cuerpo vacío
    }

    std::vector<std::string_view> cuerpo;
    for (std::size_t i = primera_del_cuerpo; i < lineas.size(); ++i) {
        // Directive lines are taken out of the body even when their value is not used, so they
        // never appear in the stored content.
        Directiva d = directiva(lineas[i]);
        switch (d.campo) {
            case Campo::Ninguno: cuerpo.push_back(lineas[i]); break;
            case Campo::Titulo:
                // Header values take precedence over body directives, and the first directive wins
                // over later ones. Title and artist count as missing when empty.
                if (h.titulo.empty()) h.titulo = std::move(d.valor);
                break;
            case Campo::Artista:
                if (h.artista.empty()) h.artista = std::move(d.valor);
                break;
            case Campo::Tonalidad:
                // Tonality counts as missing only when absent. A header `key: ""` therefore blocks
                // a later "{key: A}".
                if (!h.tonalidad) h.tonalidad = std::move(d.valor);
                break;
        }
    }

    // Example: the name "Los Tres Caminos - Blues del Andén" fills in the artist "Los Tres
    // Caminos" and the title "Blues del Andén". A name without " - " only supplies the title.
    if (nombre && (h.titulo.empty() || h.artista.empty())) {
        const std::size_t guion = nombre->find(" - ");
        if (guion != std::string::npos) {
            if (h.artista.empty()) h.artista = std::string(recortar(std::string_view(*nombre).substr(0, guion)));
            if (h.titulo.empty()) h.titulo = std::string(recortar(std::string_view(*nombre).substr(guion + 3)));
        } else if (h.titulo.empty()) {
            h.titulo = std::string(recortar(*nombre));
        }
    }
    // These defaults guarantee that both fields are non-empty, which the sanitized file name and
    // the duplicate lookup by title and artist rely on.
    if (h.titulo.empty()) h.titulo = "Canción Sin Título";
    if (h.artista.empty()) h.artista = "Artista Desconocido";
    h.afinacion = afinacion.value_or("E A D G B E");

    // Lines are joined with "\n" only, so any CR inside the text (other than one before an LF) and
    // the original line endings are normalized away.
    for (std::size_t i = 0; i < cuerpo.size(); ++i) {
        if (i > 0) h.contenido += '\n';
        h.contenido += cuerpo[i];
    }
    bool hay_linea_de_acordes = false;
    // Any "[" in the body is taken as inline ChordPro chords, and the chord-line search is
    // skipped.
    if (h.contenido.find('[') == std::string::npos) {
        for (std::string_view l : cuerpo) {
            if (es_linea_de_acordes(l)) {
                hay_linea_de_acordes = true;
                break;
            }
        }
    }
    // The detected chord-over-lyrics layout overrides a declared format; otherwise the declared
    // value is kept verbatim (it is not normalized here), defaulting to "chordpro".
    h.formato = hay_linea_de_acordes ? std::string("lacuerda_txt") : formato.value_or("chordpro");
    return h;
}

bool es_linea_de_acordes(std::string_view linea) {
    const auto tokens = palabras(linea);
    if (tokens.empty()) return false;
    std::size_t acordes = 0;
    for (std::string_view t : tokens) {
        while (!t.empty() && (t.front() == '|' || t.front() == '(' || t.front() == ')')) t.remove_prefix(1);
        while (!t.empty() && (t.back() == '|' || t.back() == '(' || t.back() == ')')) t.remove_suffix(1);
        // Tokens longer than 11 bytes cannot be chords, but they still count in the denominator
        // below.
        if (t.empty() || t.size() > 11) continue;
        const std::string ingles = traducir_cifrado(t, false);
        if (!ingles.empty() && ingles[0] >= 'A' && ingles[0] <= 'G') ++acordes;
    }
    // Integer form of "at least three quarters". Example: 4 words with 3 chords gives 12 >= 12,
    // true; 5 words with 3 chords gives 12 >= 15, false.
    return 4 * acordes >= 3 * tokens.size();
}

std::string normalizar_fin_de_linea(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Only the two-character sequence backslash + "n" changes; a lone backslash or "\t" is
        // copied unchanged.
        if (texto[i] == '\\' && i + 1 < texto.size() && texto[i + 1] == 'n') {
            r += '\n';
            ++i;
        } else {
            r += texto[i];
        }
    }
    return r;
}

}  // namespace ridazer::musica
