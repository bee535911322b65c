/*
 * Builds slugs and album ids, and works out a folder's album title and performer name from track
 * tags, falling back to the folder's own name, its parent's name and, for performers, names
 * further up the tree. generar_slug trims and lowercases the text, maps each code point through
 * plegar_acentos_slug and collapses runs of '-'. id_album joins a performer id, "___" and the
 * title slug. The naming rules share helpers that read " - " in a folder name as the boundary
 * between a performer and a title.
 */
#include "biblioteca/escaneo/identificadores.h"

#include <set>

#include <unicode/utf8.h>

#include "biblioteca/claves_texto.h"
#include "biblioteca/escaneo/texto.h"

namespace ridazer::biblioteca {

namespace fs = std::filesystem;

char32_t plegar_acentos_slug(char32_t c) {
    // Lowercase ASCII letters and digits pass through unchanged; any other code point outside the
    // table's range becomes '-'.
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) return c;
    // U+00E0 .. U+00FC:  à á â ã ä å æ ç  è é ê ë  ì í î ï  ð ñ ò ó ô õ ö ÷ ø  ù ú û ü
    static constexpr char tabla[] = "aaa-a---eeeeiiii-nooo-o--uuuu";
    // The table has 29 characters, so the offsets 0 to 28 from U+00E0 that reach this line all
    // index inside it.
    if (c >= 0xE0 && c <= 0xFC) return static_cast<char32_t>(tabla[c - 0xE0]);
    return U'-';
}

std::string generar_slug(std::string_view texto) {
    std::string bajo = a_minusculas(recortar(texto));
    std::string r;
    r.reserve(bajo.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bajo.data());
    int32_t i = 0, largo = static_cast<int32_t>(bajo.size());
    while (i < largo) {
        UChar32 c;
        // U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence,
        // which is then treated as a separator.
        U8_NEXT(p, i, largo, c);
        char32_t m = c < 0 ? U'-' : plegar_acentos_slug(static_cast<char32_t>(c));
        // A separator is dropped at the start or right after another one, so "Rock & Roll" becomes
        // "rock-roll" rather than "rock---roll".
        if (m == U'-' && (r.empty() || r.back() == '-')) continue;
        r.push_back(static_cast<char>(m));
    }
    // A trailing separator is removed; input made only of separators ends up empty and gets the
    // fixed slug "desconocido".
    if (!r.empty() && r.back() == '-') r.pop_back();
    if (r.empty()) r = "desconocido";
    return r;
}

// For example, performer id "abba" and title "Gold!" give "abba___gold".
std::string id_album(std::string_view id_interprete, std::string_view titulo_album) {
    std::string id(id_interprete);
    id += "___";
    id += generar_slug(titulo_album);
    return id;
}

namespace {

std::string nombre_carpeta(const fs::path& p) { return std::string(recortar(nombre_de_ruta(p))); }

// Nombre de la carpeta para las reglas de álbum e intérprete.
std::string nombre_o_desconocido(const fs::path& carpeta) {
    std::string n = nombre_de_ruta(carpeta);
    if (n.empty()) n = std::string(ALBUM_DESCONOCIDO);
    return std::string(recortar(n));
}

std::string antes_del_guion(std::string_view n) {
    // When there is no " - ", find returns npos and substr keeps the whole trimmed name.
    return std::string(recortar(n.substr(0, n.find(" - "))));
}

std::string despues_del_guion(std::string_view n) {
    // Takes the text after the first " - ", e.g. "Abba - Gold" gives "Gold"; each caller checks
    // for the separator first.
    return std::string(recortar(n.substr(n.find(" - ") + 3)));
}

// Strips any number of surrounding parentheses, so "(1999)" and "1999" both count as a year, while
// "99" and "19a9" do not.
bool es_anio(std::string_view s) {
    while (!s.empty() && s.front() == '(') s.remove_prefix(1);
    while (!s.empty() && s.back() == ')') s.remove_suffix(1);
    if (s.size() != 4) return false;
    for (char c : s)
        if (!es_digito_ascii(c)) return false;
    return true;
}

// Climbs from the folder toward the root and returns the part before " - " from the first suitable
// name. Disc folders are passed over, and the search ends with nothing at a generic name, at a
// parent that is generic or a disc folder, or when there is no parent.
std::optional<std::string> subir_por_carpetas(const fs::path& carpeta) {
    fs::path actual = carpeta;
    while (true) {
        std::string n = nombre_carpeta(actual);
        if (es_carpeta_generica(n)) return std::nullopt;
        if (es_carpeta_disco(n)) {
            auto padre = carpeta_padre(actual);
            if (!padre) return std::nullopt;
            actual = *padre;
            continue;
        }
        if (contiene(n, " - ")) {
            std::string parte = antes_del_guion(n);
            // A name like "1999 - Gold" holds a year rather than a performer, so the climb goes
            // on.
            if (!es_anio(parte) && !parte.empty()) return parte;
        }
        auto padre = carpeta_padre(actual);
        if (!padre) return std::nullopt;
        std::string np = nombre_carpeta(*padre);
        if (es_carpeta_generica(np) || es_carpeta_disco(np)) return std::nullopt;
        actual = *padre;
    }
}

}  // namespace

std::string album_de_carpeta(const std::vector<const MetadatosExtraidos*>& pistas, const fs::path& carpeta) {
    std::string album_etiqueta;
    for (const auto* m : pistas) {
        std::string_view a = recortar(m->album);
        if (!a.empty() && a != ALBUM_DESCONOCIDO) {
            album_etiqueta = std::string(a);
            break;
        }
    }
    std::string nombre = nombre_o_desconocido(carpeta);

    // The parent's name, or its part after " - ", unless it is generic; it only names disc
    // subfolders below.
    std::optional<std::string> base_padre;
    if (auto padre = carpeta_padre(carpeta)) {
        std::string np = nombre_carpeta(*padre);
        if (!es_carpeta_generica(np)) base_padre = contiene(np, " - ") ? despues_del_guion(np) : np;
    }

    if (!album_etiqueta.empty()) {
        // A disc-style album tag is qualified by the parent; e.g. tag n under parent "Abba - Gold"
        // gives "Gold (n)".
        if (es_carpeta_disco(album_etiqueta) && base_padre) return *base_padre + " (" + album_etiqueta + ")";
        return album_etiqueta;
    }
    // With no usable album tag, a disc folder n under "Abba - Gold" gives "Gold (" plus n in
    // uppercase plus ")".
    if (es_carpeta_disco(nombre) && base_padre) return *base_padre + " (" + mayusculas(nombre) + ")";
    if (contiene(nombre, " - ")) return despues_del_guion(nombre);
    return nombre;
}

std::string interprete_de_carpeta(const std::vector<const MetadatosExtraidos*>& pistas,
                                  const fs::path& carpeta) {
    std::string artista_album;
    for (const auto* m : pistas) {
        std::string_view a = recortar(m->artista_album);
        if (!a.empty() && a != ARTISTA_DESCONOCIDO) {
            artista_album = std::string(a);
            break;
        }
    }
    // The set removes duplicates, so ten tracks tagged with the same artist count as one distinct
    // artist.
    std::set<std::string> artistas;
    for (const auto* m : pistas) {
        std::string_view a = recortar(m->artista);
        if (a.empty() || a == "Music" || a == "musica" || a == ARTISTA_DESCONOCIDO) continue;
        artistas.emplace(a);
    }
    std::string nombre = nombre_o_desconocido(carpeta);
    const std::string varios(VARIOS_ARTISTAS);

    std::string crudo;
    if (!artista_album.empty()) {
        crudo = artista_album;
    } else if (artistas.size() == 1) {
        crudo = *artistas.begin();
    } else if (artistas.size() >= 2) {
        if (empieza_con(nombre, "V.A.") || empieza_con(nombre, "Various Artists") ||
            contiene(a_minusculas(nombre), "soundtrack")) {
            crudo = varios;
        } else if (contiene(nombre, " - ")) {
            std::string parte = antes_del_guion(nombre);
            crudo = (parte.empty() || parte == "V.A." || es_carpeta_generica(parte)) ? varios : parte;
        } else {
            std::string limpio = limpiar_nombre_artista(nombre);
            crudo = (!limpio.empty() && !es_carpeta_generica(limpio) && !es_carpeta_disco(limpio)) ? limpio
                                                                                                  : varios;
        }
    } else if (contiene(nombre, " - ")) {
        std::string parte = antes_del_guion(nombre);
        crudo = (parte.empty() || parte == "V.A." || parte == "Various Artists" || es_carpeta_generica(parte))
                    ? varios
                    : parte;
    } else {
        // With no usable artist tag, ancestors are searched, and ARTISTA_DESCONOCIDO is used if
        // none gives a name.
        crudo = subir_por_carpetas(carpeta).value_or(std::string(ARTISTA_DESCONOCIDO));
    }
    // Every branch, including the fallback constants, goes through limpiar_nombre_artista.
    return limpiar_nombre_artista(crudo);
}

}  // namespace ridazer::biblioteca
